#pragma once

#include "image/bitmap.h"

#include <cstdint>
#include <vector>

namespace snapvane {

// The bytes of a Windows BMP file holding bitmap: a 14-byte file header and a 40-byte info header
// (24 bits per pixel, no compression, no colour table), then the rows bottom-up, each pixel blue,
// green, red, each row padded with zeros to a multiple of 4 bytes. All numbers little-endian.
std::vector<std::uint8_t> EncodeBmp(const Bitmap& bitmap);

} // namespace snapvane
