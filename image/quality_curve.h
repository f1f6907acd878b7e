#pragma once

#include "image/bitmap.h"
#include "image/picture_format.h"
#include "image/quality.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace snapvane {

// What a miniature costs and how close it comes at every quality from 0 to 100 of one format.
// Each distinct file (PictureFormat's DistinctQualities: qualities that give the same bytes share
// one) is encoded and, for its figures, decoded with its codec's library and measured, at most
// once, when first asked for; MeasureAll fills in the rest. A progressive JPEG curve takes its
// figures from the sequential JPEG of the same quality, and an optimised one from the JPEG with
// standard tables, which decode to the same pixels for a fraction of the work.
// Not for two threads at once; a curve may be made on one thread and handed to another.
class QualityCurve {
public:
    static constexpr int kLowest = 0;
    static constexpr int kHighest = 100;

    QualityCurve() = default; // of no picture: every quality takes 0 bytes
    QualityCurve(Bitmap miniature, const PictureFormat& format);
    // A JPEG curve.
    QualityCurve(Bitmap miniature, bool grayscale, bool progressive);

    const Bitmap& Miniature() const { return miniature_; }
    const PictureFormat& Format() const { return format_; }
    bool Grayscale() const { return format_.grayscale; }
    bool Progressive() const { return format_.progressive; }

    // The file at quality (0..100), its size and its figures against the miniature. Throws
    // std::out_of_range for a quality outside 0..100, the codec's CodecError and, for figures,
    // std::invalid_argument when the miniature is empty.
    const std::vector<std::uint8_t>& File(int quality);
    std::size_t Bytes(int quality) { return File(quality).size(); }
    const QualityFigures& Figures(int quality);
    // Every quality encoded and measured: the figures below need no more work. With threads above
    // 1, the files are shared out among that many threads (this one among them).
    void MeasureAll(int threads = 1);
    bool Complete() const;
    // How many distinct files have been encoded or measured so far.
    int Tried() const;

    // The exact quality for a target, proven by its neighbour: the lowest quality whose SSIM is at
    // least ssim while the quality below it (with other bytes) falls short; the highest quality
    // whose file takes at most bytes while the quality above it (with other bytes) takes more.
    // Found by halving the range of distinct files, so with at most 7 files tried on a fresh curve,
    // whatever the curve does between the qualities tried. Only when even quality 100 falls short
    // of the SSIM, or even quality 0 is over the budget, is every quality tried, for one that
    // meets the target all the same (the lowest, or the highest); none when no quality does.
    std::optional<int> LowestReaching(double ssim);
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
    struct Point {
        std::optional<std::vector<std::uint8_t>> file;
        std::optional<QualityFigures> figures;
    };
    // The point of the distinct file quality gives.
    Point& PointOf(int quality);
    // The picture the file at quality decodes to.
    Bitmap DecodedAt(int quality);

    Bitmap miniature_;
    PictureFormat format_;
    std::vector<Point> points_ = std::vector<Point>(kHighest + 1); // at each distinct quality
    std::optional<SsimReference> reference_; // the miniature's, once a figure is asked for
};

} // namespace snapvane
