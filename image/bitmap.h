#pragma once

#include <cstdint>
#include <vector>

namespace snapvane {

// A 24-bit bitmap: rows from top to bottom, each pixel stored as blue, green, red, each row padded
// with zero bytes to a multiple of 4 bytes (the row layout of a BMP file).
class Bitmap {
public:
    Bitmap() = default;
    Bitmap(int width, int height); // all white

    int Width() const { return width_; }
    int Height() const { return height_; }
    bool Empty() const { return width_ == 0 || height_ == 0; }
    // Bytes per row: ((width * 24 + 31) / 32) * 4.
    int RowSize() const { return RowSizeFor(width_); }
    static int RowSizeFor(int width);

    // Keeps the old pixels at the top-left corner; new pixels are white. Negative sizes count as 0.
    void SetSize(int width, int height);

    std::uint8_t* Row(int y) { return pixels_.data() + static_cast<std::size_t>(y) * RowSize(); }
    const std::uint8_t* Row(int y) const {
        return pixels_.data() + static_cast<std::size_t>(y) * RowSize();
    }
    // Blue, green and red of one pixel.
    const std::uint8_t* Pixel(int x, int y) const { return Row(y) + 3 * x; }
    void SetPixel(int x, int y, std::uint8_t blue, std::uint8_t green, std::uint8_t red);
    void Fill(std::uint8_t blue, std::uint8_t green, std::uint8_t red);

    bool operator==(const Bitmap&) const = default;

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint8_t> pixels_;
};

} // namespace snapvane
