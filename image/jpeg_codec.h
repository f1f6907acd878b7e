#pragma once

#include "image/bitmap.h"
#include "image/codec_limits.h"

#include <cstdint>
#include <vector>

namespace snapvane {

// Every libjpeg error (and every libjpeg warning about corrupt data) is thrown as this, with
// libjpeg's own message text.
class JpegError : public CodecError {
public:
    using CodecError::CodecError;
};

struct JpegSettings {
    int quality = 75; // 0..100, passed to libjpeg as it is
    bool grayscale = false;
    bool progressive = false;
    // Huffman tables made for the picture (libjpeg's optimize_coding) in place of the standard
    // ones: the same pixels in fewer bytes, for a second pass over the coefficients. A progressive
    // stream has its tables made so whatever this says.
    bool optimize_coding = false;
};

// Encodes bitmap with libjpeg: RGB input, jpeg_set_defaults with the floating-point DCT,
// jpeg_set_quality(quality, TRUE), then grayscale colour space, optimised tables and simple
// progression when asked: the bytes of `cjpeg -dct float -baseline -quality Q [-grayscale]
// [-optimize] [-progressive]` from the same pixels. An empty bitmap encodes to no bytes.
std::vector<std::uint8_t> EncodeJpeg(const Bitmap& bitmap, const JpegSettings& settings);

// Decodes a JPEG stream into a 24-bit bitmap (grey images come out with equal blue, green and red).
// A picture wider or higher than kMaxDecodeSide, or with more than kMaxDecodePixels, is refused
// with a JpegError as soon as its header is read, before anything is allocated for it.
Bitmap DecodeJpeg(const std::uint8_t* data, std::size_t size);

} // namespace snapvane
