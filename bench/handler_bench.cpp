#include "bench/bench.h"

void snapvane::bench::RunHandlerBenchmarks() {}
