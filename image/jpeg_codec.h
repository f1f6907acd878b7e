#pragma once

#include "image/bitmap.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace snapvane {

// Every libjpeg error (and every libjpeg warning about corrupt data) is thrown as this, with
// libjpeg's own message text.
class JpegError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct JpegSettings {
    int quality = 75; // 0..100, passed to libjpeg as it is
    bool grayscale = false;
    bool progressive = false;
};

// Encodes bitmap with libjpeg: RGB input, jpeg_set_defaults with the floating-point DCT,
// jpeg_set_quality(quality, TRUE), then grayscale colour space and simple progression when asked.
// An empty bitmap encodes to no bytes.
std::vector<std::uint8_t> EncodeJpeg(const Bitmap& bitmap, const JpegSettings& settings);

// The largest picture DecodeJpeg accepts. The program decodes only its own miniatures, while a
// stream's header may claim any size up to 65500 x 65500: the limits keep a few bytes of header
// from costing gigabytes.
constexpr int kMaxDecodeSide = 8192;
constexpr long long kMaxDecodePixels = 4096LL * 4096LL;

// Decodes a JPEG stream into a 24-bit bitmap (grey images come out with equal blue, green and red).
// A picture wider or higher than kMaxDecodeSide, or with more than kMaxDecodePixels, is refused
// with a JpegError as soon as its header is read, before anything is allocated for it.
Bitmap DecodeJpeg(const std::uint8_t* data, std::size_t size);

} // namespace snapvane
