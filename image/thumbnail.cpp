/*
 * Takes a page through reduction, JPEG encoding, decoding and measuring. Convert works from the
 * miniature that Reduce leaves, so Reduce comes first. Both drop the decoded picture and figures
 * before doing anything else, so old figures never stand beside a newer miniature.
 */
#include "image/thumbnail.h"

#include "image/area_reduce.h"
#include "image/bmp_file.h"

#include <algorithm>

namespace snapvane {

void Thumbnail::SetQuality(int quality) {
    settings_.quality = std::clamp(quality, 0, 100);
}

void Thumbnail::Reduce(const Bitmap& page, int width, int height) {
    measured_ = false;
    decoded_ = Bitmap();
    figures_ = {};
    miniature_.SetSize(width, height);
    AreaReduce(page, miniature_);
    bmp_ = EncodeBmp(miniature_);
}

const std::vector<std::uint8_t>& Thumbnail::Convert() {
    measured_ = false;
    decoded_ = Bitmap();
    figures_ = {};
    jpeg_image_ = std::make_unique<TJPEGImage>();
    jpeg_image_->SetQuality(settings_.quality);
    jpeg_image_->SetGrayscale(settings_.grayscale);
    jpeg_image_->SetProgressive(settings_.progressive);
    jpeg_image_->Assign(miniature_);
    const std::vector<std::uint8_t>& bytes = jpeg_image_->Compress();
    decoded_ = DecodeJpeg(bytes.data(), bytes.size());
    figures_ = MeasureQuality(miniature_, decoded_);
    // Set last: if encoding, decoding or measuring throws, Measured stays false, although the new
    // JPEG image has already replaced the one before.
    measured_ = true;
    return bytes;
}

// An image whose encoding threw has no data, so it gives the same empty vector as no image at all.
const std::vector<std::uint8_t>& Thumbnail::Jpeg() const {
    static const std::vector<std::uint8_t> none;
    return jpeg_image_ && jpeg_image_->Data() ? *jpeg_image_->Data() : none;
}

std::vector<std::uint8_t> Thumbnail::JpegAtQuality(int quality) const {
    if (!jpeg_image_) return {};
    return EncodeJpeg(
        jpeg_image_->Picture(),
        {std::clamp(quality, 0, 100), jpeg_image_->Grayscale(), jpeg_image_->Progressive()});
}

Thumbnail MakeThumbnail(const Bitmap& page, int width, int height, const JpegSettings& settings,
                        const QualityChooser& choose_quality) {
    Thumbnail thumbnail;
    thumbnail.SetQuality(settings.quality);
    thumbnail.SetGrayscale(settings.grayscale);
    thumbnail.SetProgressive(settings.progressive);
    thumbnail.Reduce(page, width, height);
    // The chooser looks at the reduced miniature, so it can only run between Reduce and Convert;
    // its answer replaces settings.quality.
    if (choose_quality) thumbnail.SetQuality(choose_quality(thumbnail.MiniBitmap()));
    thumbnail.Convert();
    return thumbnail;
}

} // namespace snapvane
