// Feeds arbitrary bytes to the JPEG decoder: it must either return a picture within the size limits
// or throw JpegError, and never crash, leak or read out of bounds.
#include "image/jpeg_codec.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const snapvane::Bitmap picture = snapvane::DecodeJpeg(data, size);
        if (picture.Width() > snapvane::kMaxDecodeSide ||
            picture.Height() > snapvane::kMaxDecodeSide ||
            static_cast<long long>(picture.Width()) * picture.Height() > snapvane::kMaxDecodePixels)
            std::abort();
    } catch (const snapvane::JpegError&) {
    }
    return 0;
}
