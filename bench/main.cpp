// Speed and memory figures for the program's hot paths. Run from a build, with a display for the
// figures of the real window and program:
//   xvfb-run -a -s "-screen 0 2400x1600x24" build/bench/snapvane-bench [GROUP...]
// where GROUP is image, jpeg, curve, comparison, memory, commands or formats (all of them when none
// is named);
// formats takes the folders of thumbnails after it:
//   build/bench/snapvane-bench formats FOLDER...
#include "bench/bench.h"

#include <cstring>

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "formats") == 0) {
        snapvane::bench::RunFormatBenchmarks({argv + 2, argv + argc});
        return 0;
    }
    auto wanted = [&](const char* group) {
        if (argc < 2) return true;
        for (int i = 1; i < argc; ++i)
            if (std::strcmp(argv[i], group) == 0) return true;
        return false;
    };
    if (wanted("image")) snapvane::bench::RunImageBenchmarks();
    if (wanted("jpeg")) snapvane::bench::RunJpegBenchmarks();
    if (wanted("curve")) snapvane::bench::RunCurveBenchmarks();
    if (wanted("comparison")) snapvane::bench::RunComparisonBenchmarks();
    // Before this process starts an engine of its own, which would share the libraries' pages.
    if (wanted("memory")) snapvane::bench::RunMemoryBenchmarks();
    if (wanted("commands")) snapvane::bench::RunHandlerBenchmarks();
    if (wanted("formats")) snapvane::bench::RunFormatBenchmarks({});
    return 0;
}
