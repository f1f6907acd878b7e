#pragma once

#include "image/bitmap.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace snapvane::bench {

// The wall time of one call of work, in milliseconds.
inline double TimeMs(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const auto stop = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(stop - start).count();
}

// The value at fraction (0 to 1) of the way through values, which it sorts.
inline double Quantile(std::vector<double>& values, double fraction) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))];
}

// The median wall time of one call of work, in milliseconds, over repeats runs (after a warm-up).
inline double MedianMs(const std::function<void()>& work, int repeats = 201) {
    work();
    std::vector<double> times;
    times.reserve(repeats);
    for (int i = 0; i < repeats; ++i)
        times.push_back(TimeMs(work));
    return Quantile(times, 0.5);
}

// Two ways of doing the same work, timed in turns (a b, b a, a b, ...) so that a busy moment of the
// machine falls on both alike. The figure is the median of the rounds' ratios a / b.
struct Comparison {
    double a_ms = 0; // median time of a
    double b_ms = 0; // median time of b
    double ratio = 0;
    double ratio_min = 0;
    double ratio_max = 0;
};

// settle, when given, runs untimed before every timed call, so that each starts from the same
// quiet state and neither is charged with work the other left behind.
inline Comparison CompareInterleaved(const std::function<void()>& a, const std::function<void()>& b,
                                     int rounds = 201, const std::function<void()>& settle = {}) {
    auto timed = [&settle](const std::function<void()>& work) {
        if (settle) settle();
        return TimeMs(work);
    };
    a();
    b();
    std::vector<double> a_times, b_times, ratios;
    for (int i = 0; i < rounds; ++i) {
        // Which goes first alternates, so that neither always follows the other.
        double a_ms = 0, b_ms = 0;
        if (i % 2 == 0) {
            a_ms = timed(a);
            b_ms = timed(b);
        } else {
            b_ms = timed(b);
            a_ms = timed(a);
        }
        a_times.push_back(a_ms);
        b_times.push_back(b_ms);
        ratios.push_back(a_ms / b_ms);
    }
    Comparison result;
    result.a_ms = Quantile(a_times, 0.5);
    result.b_ms = Quantile(b_times, 0.5);
    result.ratio = Quantile(ratios, 0.5);
    result.ratio_min = ratios.front();
    result.ratio_max = ratios.back();
    return result;
}

// A 120x90 miniature of a page: white, a coloured bar, lines of dark "words" and a picture.
inline Bitmap PageMiniature() {
    Bitmap page(120, 90);
    std::uint32_t seed = 2718;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 16;
    };
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 120; ++x)
            page.SetPixel(x, y, 160, 90, 30);
    for (int y = 15; y + 2 < 90; y += 5)
        for (int x = 4; x < 60;) {
            const int word = 3 + static_cast<int>(next() % 9);
            for (int i = 0; i < word && x + i < 60; ++i)
                for (int row = 0; row < 2; ++row)
                    if (next() % 4) page.SetPixel(x + i, y + row, 40, 40, 40);
            x += word + 2;
        }
    for (int y = 22; y < 86; ++y)
        for (int x = 64; x < 116; ++x)
            page.SetPixel(x, y, static_cast<std::uint8_t>(2 * y), static_cast<std::uint8_t>(3 * x),
                          static_cast<std::uint8_t>(255 - 2 * x));
    return page;
}

inline void Report(const char* name, double ms) {
    std::printf("%-48s %10.4f ms\n", name, ms);
}

// Both medians, then "  a / b  median (min .. max)" of the per-round ratios.
inline void Report(const char* a_name, const char* b_name, const Comparison& c) {
    Report(a_name, c.a_ms);
    Report(b_name, c.b_ms);
    std::printf("  %-46s %10.2fx (%.2f .. %.2f, interleaved)\n", "ratio per round, median", c.ratio,
                c.ratio_min, c.ratio_max);
}

// Each group of measurements; main runs them in this order.
void RunImageBenchmarks();      // reduction and BMP writing
void RunJpegBenchmarks();       // encoding against plain libjpeg
void RunCurveBenchmarks();      // the size and quality curve of one miniature
void RunMemoryBenchmarks();     // the real program's process tree with the page loaded (needs a
                                // display)
void RunHandlerBenchmarks();    // whole capture and conversion with a real page (needs a display)
void RunComparisonBenchmarks(); // the comparison window's curves of one miniature, off the main
                                // loop
// each format's exact answers on the batch's thumbnails in folders, and the whole curve by format
void RunFormatBenchmarks(const std::vector<std::string>& folders);

} // namespace snapvane::bench
