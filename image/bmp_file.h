#pragma once

#include "image/bitmap.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace snapvane {

// The bytes of a Windows BMP file holding bitmap: a 14-byte file header and a 40-byte info header
// (24 bits per pixel, no compression, no colour table), then the rows bottom-up, each pixel blue,
// green, red, each row padded with zeros to a multiple of 4 bytes. All numbers little-endian.
std::vector<std::uint8_t> EncodeBmp(const Bitmap& bitmap);

// The bytes of the headers EncodeBmp writes, before the rows.
inline constexpr std::size_t kBmpHeaderBytes = 54;

struct BmpSize {
    int width = 0;
    int height = 0;
    bool operator==(const BmpSize&) const = default;
};

// The size of the picture in a BMP file of file_bytes bytes, from its first kBmpHeaderBytes
// bytes, when they are the headers EncodeBmp writes (24 bits a pixel, no compression, the rows
// bottom-up right after them) and give the file its length; nothing for anything else.
std::optional<BmpSize> BmpHeaderSize(std::span<const std::uint8_t> header,
                                     std::uint64_t file_bytes);

} // namespace snapvane
