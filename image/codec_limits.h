#pragma once

#include <stdexcept>
#include <string>

namespace snapvane {

// What every picture codec throws: each library's error, with the library's own words where it has
// some. JpegError, WebpError and AvifError are the codecs' own kinds.
class CodecError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The largest picture a decoder accepts. The program decodes only its own miniatures, while a
// stream's header may claim any size (65500 x 65500 for JPEG, 16383 x 16383 for WebP, 2^32 a side
// for AVIF): the limits keep a few bytes of header from costing gigabytes. Each decoder checks the
// size its header claims before it allocates anything for the picture.
constexpr int kMaxDecodeSide = 8192;
constexpr long long kMaxDecodePixels = 4096LL * 4096LL;

// Whether a picture of width x height is within the limits above.
constexpr bool DecodeSizeAllowed(long long width, long long height) {
    return width <= kMaxDecodeSide && height <= kMaxDecodeSide &&
           width * height <= kMaxDecodePixels;
}

// "The picture is too large to decode: W x H pixels (at most ... a side and ... in all)".
std::string TooLargeToDecodeText(long long width, long long height);

} // namespace snapvane
