// Feeds arbitrary bytes to each of the decoders (JPEG, WebP, AVIF): each must either return a
// picture within the size limits or throw its codec's error, and never crash, leak or read out of
// bounds.
#include "image/codec_limits.h"
#include "image/picture_format.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (const snapvane::Codec codec : snapvane::kCodecs) {
        try {
            const snapvane::Bitmap picture = snapvane::DecodePicture(codec, data, size);
            if (!snapvane::DecodeSizeAllowed(picture.Width(), picture.Height())) std::abort();
        } catch (const snapvane::CodecError&) {
        }
    }
    return 0;
}
