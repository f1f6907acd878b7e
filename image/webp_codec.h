#pragma once

#include "image/bitmap.h"
#include "image/codec_limits.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace snapvane {

// Every libwebp failure, with what libwebp says of it.
class WebpError : public CodecError {
public:
    using CodecError::CodecError;
};

struct WebpSettings {
    // 0..100, libwebp's own lossy quality scale as it is (its `-q`): higher is larger and closer.
    int quality = 75;
    // libwebp's method, 0 (fastest) to 6 (smallest): how hard the encoder looks for the best
    // coding of each block.
    int method = 4;
    // The chroma planes set flat (128): a grey picture, with libwebp's own luma.
    bool grayscale = false;
};

// Encodes bitmap as lossy WebP (VP8 in a RIFF container, no alpha) with libwebp's defaults but for
// the quality and the method; the bytes `cwebp -q QUALITY -m METHOD` writes for the same pixels.
// An empty bitmap encodes to no bytes. Throws WebpError.
std::vector<std::uint8_t> EncodeWebp(const Bitmap& bitmap, const WebpSettings& settings);

// Decodes a still WebP stream (lossy or lossless; alpha, if any, dropped) into a 24-bit bitmap.
// Animations are refused. A picture beyond kMaxDecodeSide or kMaxDecodePixels is refused as soon as
// its header is read, before anything is allocated for it. Throws WebpError.
Bitmap DecodeWebp(const std::uint8_t* data, std::size_t size);

} // namespace snapvane
