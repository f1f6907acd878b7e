#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace snapvane::bench {

// The median wall time of one call of work, in milliseconds, over repeats runs (after a warm-up).
inline double MedianMs(const std::function<void()>& work, int repeats = 201) {
    work();
    std::vector<double> times;
    times.reserve(repeats);
    for (int i = 0; i < repeats; ++i) {
        auto start = std::chrono::steady_clock::now();
        work();
        auto stop = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
    }
    std::nth_element(times.begin(), times.begin() + repeats / 2, times.end());
    return times[repeats / 2];
}

inline void Report(const char* name, double ms) { std::printf("%-48s %10.4f ms\n", name, ms); }

// Each group of measurements; main runs them in this order.
void RunImageBenchmarks();   // reduction and BMP writing
void RunJpegBenchmarks();    // encoding against plain libjpeg
void RunHandlerBenchmarks(); // whole capture and conversion with a real page (needs a display)

} // namespace snapvane::bench
