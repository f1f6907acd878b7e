/*
 * Turns a page bitmap into a small picture, encodes it, then decodes the result to measure what
 * the encoding lost. Reduce has to come before Convert, which reads the miniature it leaves. A
 * JPEG result is held by jpeg_image_ and that of another codec by encoded_, so whether the pointer
 * is null tells the readers which one holds the bytes.
 */
#include "image/thumbnail.h"

#include "image/area_reduce.h"
#include "image/bmp_file.h"

#include <algorithm>

namespace snapvane {

void Thumbnail::SetQuality(int quality) {
    encoding_.quality = std::clamp(quality, 0, 100);
}

void Thumbnail::Reduce(const Bitmap& page, int width, int height) {
    measured_ = false;
    decoded_ = Bitmap();
    figures_ = {};
    // AreaReduce is passed no dimensions, so the miniature must have its size before the call.
    miniature_.SetSize(width, height);
    AreaReduce(page, miniature_);
    bmp_ = EncodeBmp(miniature_);
}

const std::vector<std::uint8_t>& Thumbnail::Convert() {
    measured_ = false;
    decoded_ = Bitmap();
    figures_ = {};
    // Both stores are emptied first, so a change of codec cannot leave the previous file to be
    // returned by Encoded.
    jpeg_image_.reset();
    encoded_.clear();
    const PictureFormat& format = encoding_.format;
    converted_format_ = format;
    if (format.codec == Codec::kJpeg) {
        jpeg_image_ = std::make_unique<TJPEGImage>();
        jpeg_image_->SetQuality(encoding_.quality);
        jpeg_image_->SetGrayscale(format.grayscale);
        jpeg_image_->SetProgressive(format.progressive);
        jpeg_image_->SetOptimizeCoding(format.optimize_coding);
        jpeg_image_->Assign(miniature_);
        jpeg_image_->Compress();
    } else {
        encoded_ = EncodePicture(miniature_, encoding_);
    }
    const std::vector<std::uint8_t>& bytes = Encoded();
    decoded_ = DecodePicture(format.codec, bytes.data(), bytes.size());
    figures_ = MeasureQuality(miniature_, decoded_);
    // Set last: if encoding, decoding or measuring throws, the thumbnail stays unmeasured.
    measured_ = true;
    return bytes;
}

const std::vector<std::uint8_t>& Thumbnail::Encoded() const {
    if (!jpeg_image_) return encoded_;
    // A static empty vector, because the function returns a reference that must outlive the call.
    static const std::vector<std::uint8_t> none;
    return jpeg_image_->Data() ? *jpeg_image_->Data() : none;
}

std::vector<std::uint8_t> Thumbnail::JpegAtQuality(int quality) const {
    if (!jpeg_image_) return {};
    // Encodes from the JPEG image's own picture and not miniature_, which a later Reduce may have
    // replaced.
    return EncodeJpeg(jpeg_image_->Picture(),
                      {std::clamp(quality, 0, 100), jpeg_image_->Grayscale(),
                       jpeg_image_->Progressive(), jpeg_image_->OptimizeCoding()});
}

Thumbnail MakeThumbnail(const Bitmap& page, int width, int height, const Encoding& encoding,
                        const EncodingChooser& choose) {
    Thumbnail thumbnail;
    thumbnail.SetFormat(encoding.format);
    thumbnail.SetQuality(encoding.quality);
    thumbnail.Reduce(page, width, height);
    // The chooser looks at the reduced picture, so it can only run between Reduce and Convert; its
    // choice replaces both settings.
    if (choose) {
        const Encoding chosen = choose(thumbnail.MiniBitmap());
        thumbnail.SetFormat(chosen.format);
        thumbnail.SetQuality(chosen.quality);
    }
    thumbnail.Convert();
    return thumbnail;
}

} // namespace snapvane
