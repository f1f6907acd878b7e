/*
 * Carries picture and settings to EncodeJpeg; changing a setting leaves data_ as it was until the
 * next Compress or Assign.
 */
#include "image/jpeg_image.h"

#include <algorithm>

namespace snapvane {

void TJPEGImage::SetQuality(int quality) {
    quality_ = static_cast<std::uint8_t>(std::clamp(quality, 0, 100));
}

void TJPEGImage::Assign(const Bitmap& bitmap) {
    picture_ = bitmap;
    data_.reset();
}

const std::vector<std::uint8_t>& TJPEGImage::Compress() {
    JpegSettings settings;
    settings.quality = quality_;
    settings.grayscale = grayscale_;
    settings.progressive = progressive_;
    settings.optimize_coding = optimize_coding_;
    // If EncodeJpeg throws, data_ still holds its earlier bytes.
    data_ = EncodeJpeg(picture_, settings);
    return *data_;
}

} // namespace snapvane
