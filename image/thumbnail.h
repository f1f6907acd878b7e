#pragma once

#include "image/bitmap.h"
#include "image/jpeg_codec.h"
#include "image/jpeg_image.h"
#include "image/quality.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace snapvane {

// A page's thumbnail from the page as drawn to the quality figures, one way for the window and the
// batch: its JPEG settings, the miniature reduced from the page (MiniBitmap) and its bytes as a BMP
// file, the JPEG image made from the miniature (JpegImage), that JPEG decoded again, and how close
// it comes to the miniature.
class Thumbnail {
public:
    // The settings of the next conversion. The quality is kept in one byte: clamped to 0..100.
    void SetQuality(int quality);
    int Quality() const { return settings_.quality; }
    void SetGrayscale(bool on) { settings_.grayscale = on; }
    bool Grayscale() const { return settings_.grayscale; }
    void SetProgressive(bool on) { settings_.progressive = on; }
    bool Progressive() const { return settings_.progressive; }
    const JpegSettings& Settings() const { return settings_; }

    // The page reduced to width x height by area averaging becomes the miniature, with its BMP
    // bytes. The last conversion stays (Save still writes it) but its figures go: they were of the
    // miniature before.
    void Reduce(const Bitmap& page, int width, int height);
    // Empty until the first Reduce.
    const Bitmap& MiniBitmap() const { return miniature_; }
    const std::vector<std::uint8_t>& Bmp() const { return bmp_; }

    // A copy of the miniature becomes the JPEG image, encoded with the settings; the bytes are
    // decoded again and measured against the miniature. Returns the JPEG bytes. Throws JpegError.
    const std::vector<std::uint8_t>& Convert();
    // The last conversion; none before the first.
    const TJPEGImage* JpegImage() const { return jpeg_image_.get(); }
    // The last conversion's bytes; empty before the first.
    const std::vector<std::uint8_t>& Jpeg() const;
    // Whether the last conversion was decoded and measured against the miniature shown now.
    bool Measured() const { return measured_; }
    const Bitmap& Decoded() const { return decoded_; }
    const QualityFigures& Figures() const { return figures_; }

    // The last conversion's picture encoded again at quality, with its own grayscale and
    // progressive settings (a JPEG saved at the quality set since); the conversion itself stays as
    // it was. Empty before any conversion.
    std::vector<std::uint8_t> JpegAtQuality(int quality) const;

private:
    JpegSettings settings_;
    Bitmap miniature_;
    std::vector<std::uint8_t> bmp_;
    std::unique_ptr<TJPEGImage> jpeg_image_;
    Bitmap decoded_;
    QualityFigures figures_;
    bool measured_ = false;
};

// Picks the quality of a conversion for the miniature it is of.
using QualityChooser = std::function<int(const Bitmap& miniature)>;

// The whole way at once, as the batch makes each page's thumbnail: page reduced to width x height,
// then converted with settings, at the quality choose_quality picks for the miniature when it is
// given. Throws JpegError, std::invalid_argument or what choose_quality throws.
Thumbnail MakeThumbnail(const Bitmap& page, int width, int height, const JpegSettings& settings,
                        const QualityChooser& choose_quality = {});

} // namespace snapvane
