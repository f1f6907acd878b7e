// Speed and memory figures for the program's hot paths. Run from a build, with a display for the
// figures of the real window and program:
//   xvfb-run -a -s "-screen 0 2400x1600x24" build/bench/snapvane-bench [GROUP...]
// where GROUP is image, jpeg, curve, memory or commands (all of them when none is named).
#include "bench/bench.h"

#include <cstring>

int main(int argc, char** argv) {
    auto wanted = [&](const char* group) {
        if (argc < 2) return true;
        for (int i = 1; i < argc; ++i)
            if (std::strcmp(argv[i], group) == 0) return true;
        return false;
    };
    if (wanted("image")) snapvane::bench::RunImageBenchmarks();
    if (wanted("jpeg")) snapvane::bench::RunJpegBenchmarks();
    if (wanted("curve")) snapvane::bench::RunCurveBenchmarks();
    // Before this process starts an engine of its own, which would share the libraries' pages.
    if (wanted("memory")) snapvane::bench::RunMemoryBenchmarks();
    if (wanted("commands")) snapvane::bench::RunHandlerBenchmarks();
    return 0;
}
