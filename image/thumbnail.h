#pragma once

#include "image/bitmap.h"
#include "image/jpeg_image.h"
#include "image/picture_format.h"
#include "image/quality.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace snapvane {

// A page's thumbnail from the page as drawn to the quality figures, one way for the window and the
// batch and for every format: its encoding (format and quality), the miniature reduced from the
// page (MiniBitmap) and its bytes as a BMP file, the file made from the miniature (for a JPEG, the
// JPEG image JpegImage), that file decoded again with its codec's library, and how close it comes
// to the miniature.
class Thumbnail {
public:
    // The settings of the next conversion. The quality is kept in one byte: clamped to 0..100.
    void SetQuality(int quality);
    int Quality() const { return encoding_.quality; }
    void SetGrayscale(bool on) { encoding_.format.grayscale = on; }
    bool Grayscale() const { return encoding_.format.grayscale; }
    void SetProgressive(bool on) { encoding_.format.progressive = on; }
    bool Progressive() const { return encoding_.format.progressive; }
    // The whole format at once, its grayscale and progressive settings too.
    void SetFormat(const PictureFormat& format) { encoding_.format = format; }
    const PictureFormat& Format() const { return encoding_.format; }

    // The page reduced to width x height by area averaging becomes the miniature, with its BMP
    // bytes. The last conversion stays (Save still writes it) but its figures go: they were of the
    // miniature before.
    void Reduce(const Bitmap& page, int width, int height);
    // Empty until the first Reduce.
    const Bitmap& MiniBitmap() const { return miniature_; }
    const std::vector<std::uint8_t>& Bmp() const { return bmp_; }

    // The miniature is encoded with the settings (a JPEG through a copy of it in the JPEG image);
    // the bytes are decoded again and measured against the miniature. Returns the bytes. Throws the
    // codec's CodecError.
    const std::vector<std::uint8_t>& Convert();
    // The last conversion when it was a JPEG; none before the first, or after one in another
    // format.
    const TJPEGImage* JpegImage() const { return jpeg_image_.get(); }
    // The last conversion's bytes and its format; empty and JPEG before the first.
    const std::vector<std::uint8_t>& Encoded() const;
    const PictureFormat& ConvertedFormat() const { return converted_format_; }
    // Whether the last conversion was decoded and measured against the miniature shown now.
    bool Measured() const { return measured_; }
    const Bitmap& Decoded() const { return decoded_; }
    const QualityFigures& Figures() const { return figures_; }

    // The last JPEG conversion's picture encoded again at quality, with its own grayscale and
    // progressive settings (a JPEG saved at the quality set since); the conversion itself stays as
    // it was. Empty before any JPEG conversion.
    std::vector<std::uint8_t> JpegAtQuality(int quality) const;

private:
    Encoding encoding_{PictureFormat{}, 75};
    Bitmap miniature_;
    std::vector<std::uint8_t> bmp_;
    std::unique_ptr<TJPEGImage> jpeg_image_;
    std::vector<std::uint8_t> encoded_; // the last conversion's, when it was not a JPEG
    PictureFormat converted_format_;
    Bitmap decoded_;
    QualityFigures figures_;
    bool measured_ = false;
};

// Picks the encoding of a conversion for the miniature it is of.
using EncodingChooser = std::function<Encoding(const Bitmap& miniature)>;

// The whole way at once, as the batch makes each page's thumbnail: page reduced to width x height,
// then converted with encoding, or with the one choose picks for the miniature when it is given.
// Throws CodecError, std::invalid_argument or what choose throws.
Thumbnail MakeThumbnail(const Bitmap& page, int width, int height, const Encoding& encoding,
                        const EncodingChooser& choose = {});

} // namespace snapvane
