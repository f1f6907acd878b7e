#include "image/bmp_file.h"

#include <cstring>
#include <stdexcept>

namespace snapvane {

namespace {

constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kPixelOffset = kFileHeaderSize + kInfoHeaderSize;

// Appends little-endian numbers byte by byte, so the layout does not depend on the host.
class ByteWriter {
public:
    explicit ByteWriter(std::vector<std::uint8_t>& out) : out_(out) {}

    void U16(std::uint16_t v) {
        out_.push_back(static_cast<std::uint8_t>(v));
        out_.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    void U32(std::uint32_t v) {
        for (int shift = 0; shift < 32; shift += 8)
            out_.push_back(static_cast<std::uint8_t>(v >> shift));
    }
    void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }

private:
    std::vector<std::uint8_t>& out_;
};

std::uint32_t U32At(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

std::uint16_t U16At(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

} // namespace

std::optional<BmpSize> BmpHeaderSize(std::span<const std::uint8_t> header,
                                     std::uint64_t file_bytes) {
    static_assert(kBmpHeaderBytes == kPixelOffset);
    if (header.size() < kPixelOffset || header[0] != 'B' || header[1] != 'M') return std::nullopt;
    const auto width = static_cast<std::int32_t>(U32At(header, 18));
    const auto height = static_cast<std::int32_t>(U32At(header, 22));
    // Sides far beyond what a file of at most 4 GiB can hold are none (and would overflow a row's
    // size).
    constexpr std::int32_t kLongestSide = 1 << 26;
    if (width <= 0 || height <= 0 || width > kLongestSide || height > kLongestSide ||
        U32At(header, 2) != file_bytes || U32At(header, 10) != kPixelOffset ||
        U32At(header, 14) != kInfoHeaderSize || U16At(header, 26) != 1 || U16At(header, 28) != 24 ||
        U32At(header, 30) != 0)
        return std::nullopt;
    const std::uint64_t rows =
        static_cast<std::uint64_t>(Bitmap::RowSizeFor(width)) * static_cast<std::uint64_t>(height);
    if (U32At(header, 34) != rows || kPixelOffset + rows != file_bytes) return std::nullopt;
    return BmpSize{width, height};
}

std::vector<std::uint8_t> EncodeBmp(const Bitmap& bitmap) {
    const std::uint64_t row_size = static_cast<std::uint64_t>(bitmap.RowSize());
    const std::uint64_t image_size = row_size * static_cast<std::uint64_t>(bitmap.Height());
    const std::uint64_t file_size = kPixelOffset + image_size;
    if (file_size > UINT32_MAX) throw std::length_error("bitmap too large for a BMP file");

    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(file_size));
    ByteWriter w(out);

    // File header.
    out.push_back('B');
    out.push_back('M');
    w.U32(static_cast<std::uint32_t>(file_size));
    w.U16(0); // reserved
    w.U16(0); // reserved
    w.U32(kPixelOffset);

    // Info header. A positive height means the rows are stored bottom-up.
    w.U32(kInfoHeaderSize);
    w.I32(bitmap.Width());
    w.I32(bitmap.Height());
    w.U16(1);  // planes
    w.U16(24); // bits per pixel
    w.U32(0);  // no compression
    w.U32(static_cast<std::uint32_t>(image_size));
    w.I32(0); // horizontal pixels per metre: unknown
    w.I32(0); // vertical pixels per metre: unknown
    w.U32(0); // colours used: no colour table
    w.U32(0); // important colours: all

    // The bitmap's rows already have the file's layout (BGR, zero padding), so each row is copied
    // whole, bottom row first.
    out.resize(static_cast<std::size_t>(file_size));
    if (row_size == 0) return out;
    std::uint8_t* dst = out.data() + kPixelOffset;
    for (int y = bitmap.Height() - 1; y >= 0; --y, dst += row_size)
        std::memcpy(dst, bitmap.Row(y), static_cast<std::size_t>(row_size));
    return out;
}

} // namespace snapvane
