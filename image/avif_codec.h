#pragma once

#include "image/bitmap.h"
#include "image/codec_limits.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace snapvane {

// Every libavif failure, with libavif's own words (its result and, where it has one, its detail).
class AvifError : public CodecError {
public:
    using CodecError::CodecError;
};

struct AvifSettings {
    // 0..100, mapped onto AV1's quantizer 63..0 as libavif's later `quality` is:
    // quantizer = ((100 - quality) * 63 + 50) / 100, for colour and for the minimum and maximum
    // alike. So 101 qualities make 64 different files: AvifQuantizer says which quantizer a quality
    // gives.
    int quality = 60;
    // libavif's speed, 0 (slowest, smallest) to 10 (fastest).
    int speed = 6;
    // 4:0:0, the luma plane alone: a grey picture. Otherwise 4:2:0.
    bool grayscale = false;
};

int AvifQuantizer(int quality);

// Encodes bitmap as a still AVIF (8 bits, full range, 4:2:0 or 4:0:0, sRGB's colour description and
// BT.601's matrix, no alpha) with libaom on one thread. An empty bitmap encodes to no bytes. Throws
// AvifError.
std::vector<std::uint8_t> EncodeAvif(const Bitmap& bitmap, const AvifSettings& settings);

// Decodes a still AVIF stream (any depth, scaled to 8 bits; alpha, if any, dropped) into a 24-bit
// bitmap. A picture beyond kMaxDecodeSide or kMaxDecodePixels, as its header or its AV1 stream
// claims it, is refused before its pixels are allocated. Throws AvifError.
Bitmap DecodeAvif(const std::uint8_t* data, std::size_t size);

} // namespace snapvane
