/*
 * Manages the pixel buffer of a bitmap. SetSize lays out the padded rows and moves the old picture
 * into them; SetPixel and Fill then write in place through Row. A change of size replaces the
 * buffer, so row pointers taken earlier no longer hold.
 */
#include "image/bitmap.h"

#include <algorithm>
#include <cstring>

namespace snapvane {

namespace {

constexpr std::uint8_t kWhite = 255;

} // namespace

Bitmap::Bitmap(int width, int height) {
    SetSize(width, height);
}

int Bitmap::RowSizeFor(int width) {
    // Width 5 gives 151 / 32 = 4, times 4 = 16 bytes: 15 of pixels, 1 of padding.
    if (width <= 0) return 0;
    // 64-bit so that width * 24 cannot overflow.
    return static_cast<int>((static_cast<std::int64_t>(width) * 24 + 31) / 32 * 4);
}

void Bitmap::SetSize(int width, int height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    // With the size unchanged, pixels and row pointers stay as they are.
    if (width == width_ && height == height_) return;

    const int old_row_size = RowSize();
    const int new_row_size = RowSizeFor(width);
    // Built beside the old buffer, so a failed allocation leaves the bitmap unchanged.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(new_row_size) * height, 0);

    const int kept_rows = std::min(height, height_);
    const std::size_t kept_bytes = 3 * static_cast<std::size_t>(std::min(width, width_));
    const std::size_t pixel_bytes = 3 * static_cast<std::size_t>(width);
    // A zero width leaves no bytes at all (and no row pointers to hand to memcpy).
    for (int y = 0; new_row_size > 0 && y < height; ++y) {
        std::uint8_t* row = pixels.data() + static_cast<std::size_t>(y) * new_row_size;
        std::size_t copied = 0;
        if (y < kept_rows && kept_bytes > 0) {
            // Row by row, since the old and new row sizes can differ.
            std::memcpy(row, pixels_.data() + static_cast<std::size_t>(y) * old_row_size,
                        kept_bytes);
            copied = kept_bytes;
        }
        // The rest of the row's pixels turn white; the padding stays zero.
        std::memset(row + copied, kWhite, pixel_bytes - copied);
    }

    pixels_ = std::move(pixels);
    width_ = width;
    height_ = height;
}

// x and y must lie inside the bitmap; they are not checked.
void Bitmap::SetPixel(int x, int y, std::uint8_t blue, std::uint8_t green, std::uint8_t red) {
    std::uint8_t* p = Row(y) + 3 * static_cast<std::size_t>(x);
    p[0] = blue;
    p[1] = green;
    p[2] = red;
}

void Bitmap::Fill(std::uint8_t blue, std::uint8_t green, std::uint8_t red) {
    for (int y = 0; y < height_; ++y) {
        std::uint8_t* p = Row(y);
        // Stops at width_, leaving the padding zero; operator== compares those bytes too.
        for (int x = 0; x < width_; ++x, p += 3) {
            p[0] = blue;
            p[1] = green;
            p[2] = red;
        }
    }
}

} // namespace snapvane
