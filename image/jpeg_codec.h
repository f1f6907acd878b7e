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

// Decodes a JPEG stream into a 24-bit bitmap (grey images come out with equal blue, green and red).
Bitmap DecodeJpeg(const std::uint8_t* data, std::size_t size);

} // namespace snapvane
