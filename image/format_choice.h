#pragma once

#include "image/picture_format.h"
#include "image/quality_curve.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace snapvane {

// What a thumbnail's file must meet: an SSIM it reaches at least, or a number of bytes it takes at
// most (one of the two).
struct QualityTarget {
    std::optional<double> ssim;
    std::optional<std::size_t> bytes;
};

// The exact quality of the curve's format for target: QualityCurve's LowestReaching for an SSIM,
// its HighestWithin for a budget.
std::optional<int> ExactQuality(QualityCurve& curve, const QualityTarget& target);

// The formats `auto` chooses among, for colour or grey thumbnails of width x height: JPEG with
// optimised tables, WebP at method 4 and AVIF at speed 6, or at speed 4 above 160 x 120 pixels.
// Measured on the thumbnails of 40 pages (bench/batch/formats.py): at 120 x 90 AVIF wins on a
// quarter of the pages, where speed 4 saves little for three times the time; at 240 x 180 it wins
// on most, and speed 4 brings auto's median file at SSIM 0.98 from 0.26 to 0.25 of baseline JPEG's.
// WebP's method 6 saved less than 3% for half as much time again.
std::vector<PictureFormat> AutoFormats(bool grayscale, int width, int height);

// Of curves of one miniature, each of another format, the one whose exact answer is best for
// target, with that answer: for an SSIM the smallest file; for a budget the one closest to the
// miniature (the highest SSIM, then the smaller file); on a tie the first. None when no format
// meets the target. The curves are searched at once, each on a thread of its own (this one among
// them), and measured only as far as their answers need. Throws what a curve throws.
struct FormatPick {
    std::size_t curve = 0;
    int quality = 0;
};
std::optional<FormatPick> PickFormat(std::vector<QualityCurve>& curves,
                                     const QualityTarget& target);

} // namespace snapvane
