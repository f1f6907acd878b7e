/*
 * Finds which picture format meets a size or SSIM target best. AutoFormats lists the candidates;
 * PickFormat takes one curve per candidate, has ExactQuality search them in parallel, and compares
 * the answers once every search has ended.
 */
#include "image/format_choice.h"

#include <exception>
#include <future>
#include <stdexcept>

namespace snapvane {

std::optional<int> ExactQuality(QualityCurve& curve, const QualityTarget& target) {
    // A byte budget takes precedence when both targets are set.
    if (target.bytes) return curve.HighestWithin(*target.bytes);
    if (target.ssim) return curve.LowestReaching(*target.ssim);
    throw std::invalid_argument("A target is an SSIM or a number of bytes");
}

std::vector<PictureFormat> AutoFormats(bool grayscale, int width, int height) {
    PictureFormat jpeg, webp, avif;
    jpeg.optimize_coding = true;
    webp.codec = Codec::kWebp;
    webp.webp_method = 4;
    avif.codec = Codec::kAvif;
    // 120 x 90 is 10800 pixels and gets speed 6, 240 x 180 is 43200 and gets 4; exactly 19200
    // stays at 6. The product is taken in long long so that it cannot overflow int.
    avif.avif_speed = static_cast<long long>(width) * height > 160 * 120 ? 4 : 6;
    std::vector<PictureFormat> formats = {jpeg, webp, avif};
    for (PictureFormat& format : formats)
        format.grayscale = grayscale;
    return formats;
}

std::optional<FormatPick> PickFormat(std::vector<QualityCurve>& curves,
                                     const QualityTarget& target) {
    // answers[i - 1] belongs to curve i, since curve 0 is searched on the calling thread. During
    // the search each curve is used by one thread only.
    std::vector<std::future<std::optional<int>>> answers;
    for (std::size_t i = 1; i < curves.size(); ++i)
        answers.push_back(std::async(std::launch::async, [&curve = curves[i], &target] {
            return ExactQuality(curve, target);
        }));
    std::vector<std::optional<int>> qualities(curves.size());
    std::exception_ptr error;
    // An error is held back until each future has been collected; the one from the lowest curve
    // index is rethrown.
    try {
        if (!curves.empty()) qualities[0] = ExactQuality(curves[0], target);
    } catch (...) {
        error = std::current_exception();
    }
    for (std::size_t i = 1; i < curves.size(); ++i) {
        try {
            qualities[i] = answers[i - 1].get();
        } catch (...) {
            if (!error) error = std::current_exception();
        }
    }
    if (error) std::rethrow_exception(error);

    // For a budget, the closest file first; for an SSIM, and between files as close, the smaller.
    auto better = [&](const FormatPick& one, const FormatPick& other) {
        if (target.bytes) {
            const double ssim = curves[one.curve].Figures(one.quality).ssim;
            const double other_ssim = curves[other.curve].Figures(other.quality).ssim;
            if (ssim != other_ssim) return ssim > other_ssim;
        }
        return curves[one.curve].Bytes(one.quality) < curves[other.curve].Bytes(other.quality);
    };
    std::optional<FormatPick> best;
    // A later curve must be strictly better to replace best, so a tie keeps the earlier one.
    for (std::size_t i = 0; i < curves.size(); ++i)
        if (qualities[i] && (!best || better({i, *qualities[i]}, *best)))
            best = FormatPick{i, *qualities[i]};
    return best;
}

} // namespace snapvane
