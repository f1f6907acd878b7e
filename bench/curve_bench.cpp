// The size and quality curve of one miniature: every quality encoded, decoded and measured, and
// the searches the batch makes, which stop at their answer.
#include "bench/bench.h"
#include "image/bitmap.h"
#include "image/quality_curve.h"

#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace snapvane::bench {
namespace {

// The processor time of one call of work in this process (all its threads), in milliseconds: on a
// busy machine, less disturbed by other programs than the wall time.
double CpuMs(const std::function<void()>& work) {
    timespec start{}, stop{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
    work();
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &stop);
    return (stop.tv_sec - start.tv_sec) * 1e3 + (stop.tv_nsec - start.tv_nsec) / 1e6;
}

double MedianCpuMs(const std::function<void()>& work, int repeats) {
    work();
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i)
        times.push_back(CpuMs(work));
    return Quantile(times, 0.5);
}

} // namespace

void RunCurveBenchmarks() {
    std::printf("\nSize and quality curve of a 120x90 page miniature\n");
    const Bitmap miniature = PageMiniature();
    struct Setting {
        const char* name;
        bool grayscale, progressive;
    };
    const Setting settings[] = {{"colour", false, false},
                                {"grayscale", true, false},
                                {"progressive", false, true},
                                {"grayscale, progressive", true, true}};
    char name[80];
    for (const Setting& setting : settings) {
        for (const int threads : {1, 2}) {
            auto whole_curve = [&] {
                QualityCurve curve(miniature, setting.grayscale, setting.progressive);
                curve.MeasureAll(threads);
            };
            std::snprintf(name, sizeof name, "whole curve, %s, %d thread%s", setting.name, threads,
                          threads == 1 ? "" : "s");
            Report(name, MedianMs(whole_curve, 41));
            Report("  the same, processor time", MedianCpuMs(whole_curve, 41));
        }
    }
    // The batch's search for a target SSIM, which stops at its answer.
    for (const bool progressive : {false, true}) {
        const int answer =
            QualityCurve(miniature, false, progressive).LowestReaching(0.95).value_or(-1);
        std::snprintf(name, sizeof name, "lowest quality reaching SSIM 0.95 (q %d%s)", answer,
                      progressive ? ", progr." : "");
        Report(name,
               MedianMs([&] { QualityCurve(miniature, false, progressive).LowestReaching(0.95); },
                        41));
    }
    QualityCurve measured(miniature, false, false);
    const std::size_t budget = measured.Bytes(80) * 3 / 4;
    std::snprintf(name, sizeof name, "highest quality within %zu bytes (q %d)", budget,
                  measured.HighestWithin(budget).value_or(-1));
    Report(name,
           MedianMs([&] { QualityCurve(miniature, false, false).HighestWithin(budget); }, 41));
}

} // namespace snapvane::bench
