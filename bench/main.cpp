// Speed figures for the program's hot paths. Run from a build: build/bench/snapvane-bench
#include "bench/bench.h"

int main() {
    snapvane::bench::RunImageBenchmarks();
    snapvane::bench::RunJpegBenchmarks();
    snapvane::bench::RunHandlerBenchmarks();
    return 0;
}
