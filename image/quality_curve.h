#pragma once

#include "image/bitmap.h"
#include "image/quality.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace snapvane {

// What a miniature costs and how close it comes at every JPEG quality from 0 to 100, with the
// grayscale and progressive settings fixed. Each quality is encoded (and, for its figures, decoded
// and measured) at most once, when first asked for; MeasureAll fills in the rest. A progressive
// curve takes its figures from the sequential JPEG of the same quality, which decodes to the same
// picture for a fraction of the work. The answers are
// exact over all 101 qualities: neither the size nor the SSIM is taken to grow with the quality.
// Not for two threads at once; a curve may be made on one thread and handed to another.
class QualityCurve {
public:
    static constexpr int kLowest = 0;
    static constexpr int kHighest = 100;

    QualityCurve() = default; // of no picture: every quality takes 0 bytes
    QualityCurve(Bitmap miniature, bool grayscale, bool progressive);

    const Bitmap& Miniature() const { return miniature_; }
    bool Grayscale() const { return grayscale_; }
    bool Progressive() const { return progressive_; }

    // The JPEG at quality (0..100), its size and its figures against the miniature. Throws
    // std::out_of_range for a quality outside 0..100, JpegError from the codec and, for figures,
    // std::invalid_argument when the miniature is empty.
    const std::vector<std::uint8_t>& Jpeg(int quality);
    std::size_t Bytes(int quality) { return Jpeg(quality).size(); }
    const QualityFigures& Figures(int quality);
    // Every quality encoded and measured: the figures below need no more work. With threads above
    // 1, the qualities are shared out among that many threads (this one among them).
    void MeasureAll(int threads = 1);
    bool Complete() const;

    // The lowest quality whose SSIM is at least ssim, measuring upwards only as far as that.
    std::optional<int> LowestReaching(double ssim);
    // The highest quality whose JPEG takes at most bytes, encoding downwards only as far as that.
    std::optional<int> HighestWithin(std::size_t bytes);
    // The quality with the highest SSIM (the lowest such one); measures every quality.
    int BestSsimQuality();

    // The size and SSIM of every quality, index = quality; measures every quality.
    struct Points {
        std::vector<std::size_t> bytes;
        std::vector<double> ssim;
    };
    Points AllPoints();

private:
    // The picture the sequential JPEG at quality decodes to, which is the progressive one's too.
    Bitmap DecodeSequential(int quality) const;

    struct Point {
        std::optional<std::vector<std::uint8_t>> jpeg;
        std::optional<QualityFigures> figures;
    };

    Bitmap miniature_;
    bool grayscale_ = false;
    bool progressive_ = false;
    std::vector<Point> points_ = std::vector<Point>(kHighest + 1);
    std::optional<SsimReference> reference_; // the miniature's, once a figure is asked for
};

} // namespace snapvane
