#pragma once

#include "image/bitmap.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace snapvane {

enum class Codec { kJpeg, kWebp, kAvif };
constexpr std::array<Codec, 3> kCodecs = {Codec::kJpeg, Codec::kWebp, Codec::kAvif};

// "jpeg", "webp", "avif".
const char* CodecName(Codec codec);
// "JPEG", "WebP", "AVIF": the codec as a message or a chart names it.
const char* CodecTitle(Codec codec);
// A file's extension, dot included: ".jpg", ".webp", ".avif".
const char* CodecExtension(Codec codec);

// One way to write a picture, every setting that shapes its bytes but the quality: the codec and
// what that codec takes besides (the others' settings are kept but do not count). Every quality
// is 0..100 on the codec's own scale (JpegSettings, WebpSettings, AvifSettings say how each maps).
struct PictureFormat {
    Codec codec = Codec::kJpeg;
    bool grayscale = false;
    bool progressive = false;     // JPEG
    bool optimize_coding = false; // JPEG: Huffman tables made for the picture
    int webp_method = 4;          // WebP: 0 (fastest) to 6 (smallest)
    int avif_speed = 6;           // AVIF: 0 (slowest, smallest) to 10 (fastest)

    // The same bytes for the same picture and quality.
    bool operator==(const PictureFormat& other) const;
};

// A format and the quality to write it at.
struct Encoding {
    PictureFormat format;
    int quality = 75;
};

// The picture written in format at quality (clamped to 0..100). An empty bitmap gives no bytes.
// Throws the codec's CodecError (JpegError, WebpError, AvifError).
std::vector<std::uint8_t> EncodePicture(const Bitmap& bitmap, const Encoding& encoding);

// A stream of codec decoded with that codec's own library, within the decoders' size limits.
// Throws the codec's CodecError.
Bitmap DecodePicture(Codec codec, const std::uint8_t* data, std::size_t size);

// The qualities whose files differ: the lowest quality of each run of qualities that give the same
// bytes, from low to high (JPEG: 0 and 1 alike; AVIF: one for each of its 64 quantizers; WebP:
// all 101).
const std::vector<int>& DistinctQualities(Codec codec);
// The run of qualities that give the same bytes as quality: its lowest and its highest.
int LowestAlike(Codec codec, int quality);
int HighestAlike(Codec codec, int quality);

} // namespace snapvane
