// The comparison window's curves of one miniature, measured off the main loop as the window
// measures them: from the request to the last curve handed to the main loop, for the three formats
// it compares and for the JPEG's curve alone, in turns.
#include "app/quality_curve_worker.h"
#include "bench/bench.h"
#include "form/form_model.h"

#include <glibmm/main.h>

#include <cstdio>
#include <vector>

namespace snapvane::bench {

void RunComparisonBenchmarks() {
    std::printf("\nThe comparison's curves of a 120x90 page miniature, off the main loop\n");
    const Bitmap miniature = PageMiniature();
    const std::vector<PictureFormat> all = FormModel().ComparedFormats(), jpeg = {all.front()};
    std::size_t answers = 0;
    QualityCurveWorker worker(
        [&](const PictureFormat&, std::shared_ptr<QualityCurve>, std::string) { ++answers; });
    // The main loop runs until count curves have come.
    auto until = [&](std::size_t count) {
        while (answers < count)
            Glib::MainContext::get_default()->iteration(true);
    };
    auto measure = [&](const std::vector<PictureFormat>& formats) {
        answers = 0;
        worker.Request(miniature, formats);
        until(formats.size());
    };
    Report("JPEG, WebP and AVIF curves, request to last", "JPEG curve alone, request to curve",
           CompareInterleaved([&] { measure(all); }, [&] { measure(jpeg); }, 21));

    // How soon the JPEG's curve is there when all three are asked for: the plot shows it first.
    std::vector<double> firsts;
    for (int i = 0; i < 21; ++i) {
        answers = 0;
        firsts.push_back(TimeMs([&] {
            worker.Request(miniature, all);
            until(1);
        }));
        until(all.size());
    }
    Report("  of the three, the JPEG's curve there after", Quantile(firsts, 0.5));
}

} // namespace snapvane::bench
