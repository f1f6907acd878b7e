/*
 * Switches on Codec to reach the matching library's encoder or decoder, and works out which
 * qualities give the same file. LibraryQuality supplies the key for that: Distinct, LowestAlike
 * and HighestAlike all compare its results, so the runs they find agree.
 */
#include "image/picture_format.h"

#include "image/avif_codec.h"
#include "image/jpeg_codec.h"
#include "image/webp_codec.h"

#include <algorithm>

namespace snapvane {
namespace {

// Which quantizer, or quality as it reaches the library, a quality gives: equal keys, equal bytes.
int LibraryQuality(Codec codec, int quality) {
    switch (codec) {
    case Codec::kJpeg:
        return std::max(quality, 1); // libjpeg takes 0 as 1
    case Codec::kWebp:
        return quality;
    case Codec::kAvif:
        return -AvifQuantizer(quality); // falls as the quality rises
    }
    return quality;
}

// Comparing with the quality just below is enough, as equal keys sit next to each other. For JPEG,
// 0 and 1 both have key 1, so 1 is dropped and the list runs 0, 2, 3 up to 100.
std::vector<int> Distinct(Codec codec) {
    std::vector<int> qualities;
    for (int quality = 0; quality <= 100; ++quality)
        if (quality == 0 || LibraryQuality(codec, quality) != LibraryQuality(codec, quality - 1))
            qualities.push_back(quality);
    return qualities;
}

} // namespace

const char* CodecName(Codec codec) {
    switch (codec) {
    case Codec::kJpeg:
        return "jpeg";
    case Codec::kWebp:
        return "webp";
    case Codec::kAvif:
        return "avif";
    }
    return "";
}

const char* CodecTitle(Codec codec) {
    switch (codec) {
    case Codec::kJpeg:
        return "JPEG";
    case Codec::kWebp:
        return "WebP";
    case Codec::kAvif:
        return "AVIF";
    }
    return "";
}

const char* CodecExtension(Codec codec) {
    switch (codec) {
    case Codec::kJpeg:
        return ".jpg";
    case Codec::kWebp:
        return ".webp";
    case Codec::kAvif:
        return ".avif";
    }
    return "";
}

// Settings of the other codecs are ignored: two WebP formats that differ only in avif_speed are
// equal.
bool PictureFormat::operator==(const PictureFormat& other) const {
    if (codec != other.codec || grayscale != other.grayscale) return false;
    switch (codec) {
    case Codec::kJpeg:
        // A progressive stream's tables are made for it whatever optimize_coding says.
        return progressive == other.progressive &&
               (progressive || optimize_coding == other.optimize_coding);
    case Codec::kWebp:
        return webp_method == other.webp_method;
    case Codec::kAvif:
        return avif_speed == other.avif_speed;
    }
    return false;
}

std::vector<std::uint8_t> EncodePicture(const Bitmap& bitmap, const Encoding& encoding) {
    const PictureFormat& format = encoding.format;
    const int quality = std::clamp(encoding.quality, 0, 100);
    switch (format.codec) {
    case Codec::kJpeg:
        // The settings are filled by position, so the values must follow the field order of
        // JpegSettings.
        return EncodeJpeg(bitmap,
                          {quality, format.grayscale, format.progressive, format.optimize_coding});
    case Codec::kWebp:
        return EncodeWebp(bitmap, {quality, format.webp_method, format.grayscale});
    case Codec::kAvif:
        return EncodeAvif(bitmap, {quality, format.avif_speed, format.grayscale});
    }
    return {};
}

// The caller must know the codec; it is not detected from the data.
Bitmap DecodePicture(Codec codec, const std::uint8_t* data, std::size_t size) {
    switch (codec) {
    case Codec::kJpeg:
        return DecodeJpeg(data, size);
    case Codec::kWebp:
        return DecodeWebp(data, size);
    case Codec::kAvif:
        return DecodeAvif(data, size);
    }
    return {};
}

const std::vector<int>& DistinctQualities(Codec codec) {
    // Built once, on the first call, so the returned reference stays valid. The order must follow
    // the enumerators, whose values index the array.
    static const std::array<std::vector<int>, 3> distinct = {
        Distinct(Codec::kJpeg), Distinct(Codec::kWebp), Distinct(Codec::kAvif)};
    return distinct[static_cast<std::size_t>(codec)];
}

// QualityCurve stores a run's shared point under this result and looks it up by DistinctQualities,
// so both must name the same quality: JPEG 1 gives 0.
int LowestAlike(Codec codec, int quality) {
    quality = std::clamp(quality, 0, 100);
    while (quality > 0 && LibraryQuality(codec, quality - 1) == LibraryQuality(codec, quality))
        --quality;
    return quality;
}

// The bound is tested first, so no key is asked for above 100. JPEG 0 gives 1.
int HighestAlike(Codec codec, int quality) {
    quality = std::clamp(quality, 0, 100);
    while (quality < 100 && LibraryQuality(codec, quality + 1) == LibraryQuality(codec, quality))
        ++quality;
    return quality;
}

} // namespace snapvane
