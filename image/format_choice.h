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

// The formats `auto` chooses among, for colour or grey thumbnails: WebP and AVIF at the efforts
// measured best for thumbnails, and JPEG with optimised tables (it wins on a few pages).
std::vector<PictureFormat> AutoFormats(bool grayscale);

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
