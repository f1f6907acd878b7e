#include "image/quality_curve.h"

#include <algorithm>
#include <exception>
#include <future>
#include <stdexcept>
#include <string>
#include <utility>

namespace snapvane {
namespace {

void CheckQuality(int quality) {
    if (quality < QualityCurve::kLowest || quality > QualityCurve::kHighest)
        throw std::out_of_range("A quality is from 0 to 100, not " + std::to_string(quality));
}

} // namespace

QualityCurve::QualityCurve(Bitmap miniature, const PictureFormat& format)
    : miniature_(std::move(miniature)), format_(format) {}

QualityCurve::QualityCurve(Bitmap miniature, bool grayscale, bool progressive)
    : QualityCurve(std::move(miniature), PictureFormat{Codec::kJpeg, grayscale, progressive}) {}

QualityCurve::Point& QualityCurve::PointOf(int quality) {
    CheckQuality(quality);
    return points_[LowestAlike(format_.codec, quality)];
}

const std::vector<std::uint8_t>& QualityCurve::File(int quality) {
    Point& point = PointOf(quality);
    if (!point.file) point.file = EncodePicture(miniature_, {format_, quality});
    return *point.file;
}

Bitmap QualityCurve::DecodedAt(int quality) {
    if (format_.codec == Codec::kJpeg && (format_.progressive || format_.optimize_coding)) {
        // A progressive JPEG holds the same quantized coefficients as the sequential one made with
        // the same quality and colour space, only sent in several scans; decoded whole (libjpeg
        // smooths blocks only while some of their coefficient bits are still to come) it gives the
        // same pixels. Tables made for the picture code the same coefficients in other bits. The
        // plain sequential one is several times quicker to encode and decode, and its size is not
        // asked for here.
        PictureFormat plain = format_;
        plain.progressive = plain.optimize_coding = false;
        const std::vector<std::uint8_t> jpeg = EncodePicture(miniature_, {plain, quality});
        return DecodePicture(Codec::kJpeg, jpeg.data(), jpeg.size());
    }
    const std::vector<std::uint8_t>& file = File(quality);
    return DecodePicture(format_.codec, file.data(), file.size());
}

const QualityFigures& QualityCurve::Figures(int quality) {
    Point& point = PointOf(quality);
    if (!point.figures) {
        if (miniature_.Empty()) throw std::invalid_argument("An empty picture has no quality");
        const Bitmap decoded = DecodedAt(quality);
        if (!reference_) reference_.emplace(miniature_);
        point.figures = QualityFigures{Psnr(miniature_, decoded), reference_->Measure(decoded)};
    }
    return *point.figures;
}

void QualityCurve::MeasureAll(int threads) {
    threads = std::clamp(threads, 1, 8);
    if (threads > 1 && !miniature_.Empty() && !reference_) reference_.emplace(miniature_);
    const std::vector<int>& qualities = DistinctQualities(format_.codec);
    // Each thread takes every threads-th distinct file: the points are apart, the reference is
    // only read, and the codecs keep nothing between calls.
    auto measure_from = [this, threads, &qualities](std::size_t first) {
        for (std::size_t i = first; i < qualities.size(); i += threads) {
            File(qualities[i]);
            Figures(qualities[i]);
        }
    };
    std::vector<std::future<void>> others;
    for (int first = 1; first < threads; ++first)
        others.push_back(std::async(std::launch::async, measure_from, first));
    std::exception_ptr error;
    try {
        measure_from(0);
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
    for (const int quality : DistinctQualities(format_.codec))
        if (!points_[quality].file || !points_[quality].figures) return false;
    return true;
}

int QualityCurve::Tried() const {
    return static_cast<int>(std::count_if(points_.begin(), points_.end(), [](const Point& point) {
        return point.file || point.figures;
    }));
}

std::optional<int> QualityCurve::LowestReaching(double ssim) {
    const std::vector<int>& qualities = DistinctQualities(format_.codec);
    auto reaches = [&](std::ptrdiff_t i) { return Figures(qualities[i]).ssim >= ssim; };
    // lower falls short (or is before the first), upper reaches (or is past the last).
    std::ptrdiff_t lower = -1, upper = static_cast<std::ptrdiff_t>(qualities.size());
    while (upper - lower > 1) {
        const std::ptrdiff_t middle = lower + (upper - lower) / 2;
        (reaches(middle) ? upper : lower) = middle;
    }
    if (upper < static_cast<std::ptrdiff_t>(qualities.size())) return qualities[upper];
    for (std::ptrdiff_t i = 0; i < upper; ++i)
        if (reaches(i)) return qualities[i];
    return std::nullopt;
}

std::optional<int> QualityCurve::HighestWithin(std::size_t bytes) {
    const std::vector<int>& qualities = DistinctQualities(format_.codec);
    auto fits = [&](std::ptrdiff_t i) { return Bytes(qualities[i]) <= bytes; };
    // lower fits (or is before the first), upper takes more (or is past the last).
    std::ptrdiff_t lower = -1, upper = static_cast<std::ptrdiff_t>(qualities.size());
    while (upper - lower > 1) {
        const std::ptrdiff_t middle = lower + (upper - lower) / 2;
        (fits(middle) ? lower : upper) = middle;
    }
    if (lower >= 0) return HighestAlike(format_.codec, qualities[lower]);
    for (std::ptrdiff_t i = static_cast<std::ptrdiff_t>(qualities.size()) - 1; i > 0; --i)
        if (fits(i)) return HighestAlike(format_.codec, qualities[i]);
    return std::nullopt;
}

int QualityCurve::BestSsimQuality() {
    int best = kLowest;
    for (const int quality : DistinctQualities(format_.codec))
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
