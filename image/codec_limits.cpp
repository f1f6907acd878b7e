/*
 * Words the refusal of an oversized picture, taking both limits from their constants so the text
 * follows them.
 */
#include "image/codec_limits.h"

namespace snapvane {

std::string TooLargeToDecodeText(long long width, long long height) {
    return "The picture is too large to decode: " + std::to_string(width) + " x " +
           std::to_string(height) + " pixels (at most " + std::to_string(kMaxDecodeSide) +
           " a side and " + std::to_string(kMaxDecodePixels) + " in all)";
}

} // namespace snapvane
