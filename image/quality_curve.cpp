#include "image/quality_curve.h"

#include "image/jpeg_codec.h"

#include <algorithm>
#include <exception>
#include <future>
#include <stdexcept>
#include <utility>

namespace snapvane {
namespace {

void CheckQuality(int quality) {
    if (quality < QualityCurve::kLowest || quality > QualityCurve::kHighest)
        throw std::out_of_range("A JPEG quality is from 0 to 100, not " + std::to_string(quality));
}

Bitmap Decode(const std::vector<std::uint8_t>& jpeg) {
    return DecodeJpeg(jpeg.data(), jpeg.size());
}

} // namespace

QualityCurve::QualityCurve(Bitmap miniature, bool grayscale, bool progressive)
    : miniature_(std::move(miniature)), grayscale_(grayscale), progressive_(progressive) {}

const std::vector<std::uint8_t>& QualityCurve::Jpeg(int quality) {
    CheckQuality(quality);
    Point& point = points_[quality];
    if (!point.jpeg) point.jpeg = EncodeJpeg(miniature_, {quality, grayscale_, progressive_});
    return *point.jpeg;
}

const QualityFigures& QualityCurve::Figures(int quality) {
    CheckQuality(quality);
    Point& point = points_[quality];
    if (!point.figures) {
        if (miniature_.Empty()) throw std::invalid_argument("An empty picture has no quality");
        // A progressive JPEG holds the same quantized coefficients as the sequential one made with
        // the same quality and colour space, only sent in several scans; decoded whole (libjpeg
        // smooths blocks only while some of their coefficient bits are still to come) it gives the
        // same pixels. The sequential one is several times quicker to encode and decode, and its
        // size is not asked for here.
        const Bitmap decoded = progressive_ ? DecodeSequential(quality) : Decode(Jpeg(quality));
        if (!reference_) reference_.emplace(miniature_);
        point.figures = QualityFigures{Psnr(miniature_, decoded), reference_->Measure(decoded)};
    }
    return *point.figures;
}

Bitmap QualityCurve::DecodeSequential(int quality) const {
    return Decode(EncodeJpeg(miniature_, {quality, grayscale_, false}));
}

void QualityCurve::MeasureAll(int threads) {
    threads = std::clamp(threads, 1, 8);
    if (threads > 1 && !miniature_.Empty() && !reference_) reference_.emplace(miniature_);
    // Each thread takes every threads-th quality: the points are apart, the reference is only
    // read, and the codec keeps nothing between calls.
    auto measure_from = [this, threads](int first) {
        for (int quality = first; quality <= kHighest; quality += threads) {
            Jpeg(quality);
            Figures(quality);
        }
    };
    std::vector<std::future<void>> others;
    for (int first = 1; first < threads; ++first)
        others.push_back(std::async(std::launch::async, measure_from, first));
    std::exception_ptr error;
    try {
        measure_from(kLowest);
    } catch (...) {
        error = std::current_exception();
    }
    for (std::future<void>& other : others) {
        try {
            other.get();
        } catch (...) {
            if (!error) error = std::current_exception();
        }
    }
    if (error) std::rethrow_exception(error);
}

bool QualityCurve::Complete() const {
    for (const Point& point : points_)
        if (!point.jpeg || !point.figures) return false;
    return true;
}

std::optional<int> QualityCurve::LowestReaching(double ssim) {
    for (int quality = kLowest; quality <= kHighest; ++quality)
        if (Figures(quality).ssim >= ssim) return quality;
    return std::nullopt;
}

std::optional<int> QualityCurve::HighestWithin(std::size_t bytes) {
    for (int quality = kHighest; quality >= kLowest; --quality)
        if (Bytes(quality) <= bytes) return quality;
    return std::nullopt;
}

int QualityCurve::BestSsimQuality() {
    int best = kLowest;
    for (int quality = kLowest + 1; quality <= kHighest; ++quality)
        if (Figures(quality).ssim > Figures(best).ssim) best = quality;
    return best;
}

QualityCurve::Points QualityCurve::AllPoints() {
    Points points;
    for (int quality = kLowest; quality <= kHighest; ++quality) {
        points.bytes.push_back(Bytes(quality));
        points.ssim.push_back(Figures(quality).ssim);
    }
    return points;
}

} // namespace snapvane
