// The comparison on the window's model: the figures under the two miniatures, and the curve of
// every quality for the miniature and the JPEG settings ticked, with the quality it gives for a
// target.
#include "form/form_model.h"
#include "rules/texts.h"

#include <utility>

namespace snapvane {

std::string FormModel::ComparisonText() const {
    if (!figures_.empty()) return figures_;
    if (!MiniBitmap() || MiniBitmap()->Empty()) return kNoScreenshotText;
    return kNoJpegText;
}

// Miniature, grayscale and progressive together identify a curve; the quality set is left out, as
// a curve covers every quality. Keep means that the same curve was already asked for, whether it
// is measured, pending or failed.
FormModel::CurveStep FormModel::WantCurve(bool grayscale, bool progressive) {
    static const Bitmap kNone;
    const Bitmap& miniature = MiniBitmap() ? *MiniBitmap() : kNone;
    if (curve_wanted_ && miniature == curve_miniature_ && grayscale == curve_grayscale_ &&
        progressive == curve_progressive_)
        return CurveStep::Keep;
    // Stored before the empty check, so that a result still on its way for the earlier request no
    // longer matches in CurveMeasured.
    curve_wanted_ = true;
    curve_miniature_ = miniature;
    curve_grayscale_ = grayscale;
    curve_progressive_ = progressive;
    curve_.reset();
    if (miniature.Empty()) {
        curve_note_ = kNoScreenshotText;
        return CurveStep::Cancel;
    }
    curve_note_ = "Measuring every quality…";
    return CurveStep::Measure;
}

// A measurement can arrive after the request has changed: a colour curve that comes once grayscale
// is asked for is dropped, and the note stays.
void FormModel::CurveMeasured(std::shared_ptr<QualityCurve> curve) {
    if (!curve || !curve_wanted_ || curve_miniature_.Empty() ||
        !(curve->Miniature() == curve_miniature_) || curve->Grayscale() != curve_grayscale_ ||
        curve->Progressive() != curve_progressive_)
        return;
    curve_ = std::move(curve);
    curve_note_.clear();
}

// The request stays recorded, so WantCurve with the same inputs answers Keep and does not measure
// again.
void FormModel::CurveFailed(const std::string& error) {
    curve_.reset();
    curve_note_ = CurveFailedText(error);
}

// Until a curve is there the answer is a default Choice, without a message; a target out of reach
// gives no quality but a text naming the best SSIM and its quality.
FormModel::Choice FormModel::QualityReaching(double ssim) {
    if (!curve_) return {};
    if (const std::optional<int> quality = curve_->LowestReaching(ssim)) return {quality, ""};
    const int best = curve_->BestSsimQuality();
    return {std::nullopt,
            SentenceText(NoQualityReachesText(ssim, curve_->Figures(best).ssim, best))};
}

FormModel::Choice FormModel::QualityWithin(std::size_t bytes) {
    if (!curve_) return {};
    if (const std::optional<int> quality = curve_->HighestWithin(bytes)) return {quality, ""};
    return {std::nullopt,
            SentenceText(NoQualityFitsText(bytes, curve_->Bytes(QualityCurve::kLowest)))};
}

} // namespace snapvane
