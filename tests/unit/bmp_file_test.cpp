/*
 * Encodes bitmaps whose channel values follow from their coordinates and checks the bytes in three
 * ways: header fields at fixed offsets, pixel rows at computed offsets, and a decode by
 * gdk-pixbuf. These three tests share kSizes, which holds the expected sizes as plain numbers so
 * that they do not come from the encoder under test. The last test goes the other way, from
 * headers back to a size, and expects a single changed byte to be enough for a refusal.
 */
#include "image/bmp_file.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace snapvane {
namespace {

// BMP numbers are little-endian. Indexing is unchecked, so callers first make sure that the vector
// is long enough.
std::uint32_t U16At(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8);
}
// The top byte is made unsigned before its shift, because 128 or more shifted by 24 does not fit
// in a signed 32-bit int.
std::uint32_t U32At(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
           (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Wraps modulo 256. Neighbouring columns, rows and channels differ, so a swap shows: the pixel at
// (1, 0) has 7, 92 and 177.
std::uint8_t Channel(int x, int y, int c) {
    return static_cast<std::uint8_t>(x * 7 + y * 31 + c * 85);
}

Bitmap Pattern(int width, int height) {
    Bitmap b(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            b.SetPixel(x, y, Channel(x, y, 0), Channel(x, y, 1), Channel(x, y, 2));
    return b;
}

// row_size is a row as stored, padding included; file_size counts the 54 bytes of headers too.
struct SizeCase {
    int width, height;
    std::uint32_t row_size, file_size;
};

// A row is 3 * width bytes rounded up to a multiple of 4, so widths 1 to 4 need 1, 2, 3 and 0
// bytes of padding. For 120x90 the file has 54 + 360 * 90 = 32454 bytes; 0x0 is headers alone.
const SizeCase kSizes[] = {
    {1, 3, 4, 54 + 12},  {2, 3, 8, 54 + 24},    {3, 2, 12, 54 + 24}, {4, 2, 12, 54 + 24},
    {5, 1, 16, 54 + 16}, {120, 90, 360, 32454}, {0, 0, 0, 54},
};

TEST(BmpFileTest, HeadersFieldByField) {
    for (const auto& s : kSizes) {
        SCOPED_TRACE(testing::Message() << s.width << "x" << s.height);
        const std::vector<std::uint8_t> f = EncodeBmp(Pattern(s.width, s.height));
        // Stops the test on a wrong length, since the reads below would otherwise run past the
        // end.
        ASSERT_EQ(f.size(), s.file_size);
        EXPECT_EQ(f[0], 'B');
        EXPECT_EQ(f[1], 'M');
        EXPECT_EQ(U32At(f, 2), s.file_size); // bfSize
        EXPECT_EQ(U16At(f, 6), 0u);          // reserved
        EXPECT_EQ(U16At(f, 8), 0u);          // reserved
        EXPECT_EQ(U32At(f, 10), 54u);        // bfOffBits
        EXPECT_EQ(U32At(f, 14), 40u);        // biSize
        EXPECT_EQ(U32At(f, 18), static_cast<std::uint32_t>(s.width));
        EXPECT_EQ(U32At(f, 22), static_cast<std::uint32_t>(s.height)); // positive: bottom-up
        EXPECT_EQ(U16At(f, 26), 1u);                                   // planes
        EXPECT_EQ(U16At(f, 28), 24u);                                  // bits per pixel
        EXPECT_EQ(U32At(f, 30), 0u);                                   // no compression
        EXPECT_EQ(U32At(f, 34), s.row_size * s.height);                // biSizeImage
        for (std::size_t at = 38; at < 54; at += 4)
            EXPECT_EQ(U32At(f, at), 0u) << at;
    }
}

TEST(BmpFileTest, RowsBottomUpInBgrWithZeroPadding) {
    for (const auto& s : kSizes) {
        SCOPED_TRACE(testing::Message() << s.width << "x" << s.height);
        const std::vector<std::uint8_t> f = EncodeBmp(Pattern(s.width, s.height));
        for (int y = 0; y < s.height; ++y) {
            // The bottom row is stored first: in the 2x3 picture y = 2 starts at 54 and y = 0 at
            // 54 + 2 * 8 = 70.
            const std::size_t row = 54 + static_cast<std::size_t>(s.height - 1 - y) * s.row_size;
            for (int x = 0; x < s.width; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(f[row + 3 * x + c], Channel(x, y, c)) << x << "," << y << " c" << c;
            for (std::size_t k = 3 * s.width; k < s.row_size; ++k)
                ASSERT_EQ(f[row + k], 0) << y;
        }
    }
}

// An independent reader (gdk-pixbuf's BMP loader) sees the same picture.
TEST(BmpFileTest, DecodesToTheSamePixels) {
    for (const auto& s : kSizes) {
        if (s.width == 0) continue;
        SCOPED_TRACE(testing::Message() << s.width << "x" << s.height);
        const std::vector<std::uint8_t> f = EncodeBmp(Pattern(s.width, s.height));

        GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("bmp", nullptr);
        ASSERT_NE(loader, nullptr);
        GError* error = nullptr;
        const bool written = gdk_pixbuf_loader_write(loader, f.data(), f.size(), &error);
        // A GError must be null when passed in, so after a failed write, which has set it, the
        // close gets no place for another.
        const bool closed = gdk_pixbuf_loader_close(loader, written ? &error : nullptr);
        ASSERT_TRUE(written && closed) << (error ? error->message : "");
        // The loader owns the pixbuf; it is used only until the loader is released at the end of
        // the loop.
        GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
        ASSERT_NE(pixbuf, nullptr);
        ASSERT_EQ(gdk_pixbuf_get_width(pixbuf), s.width);
        ASSERT_EQ(gdk_pixbuf_get_height(pixbuf), s.height);
        // Channel count and stride are asked for, not assumed, as the loader chooses its own
        // layout and row padding.
        const int channels = gdk_pixbuf_get_n_channels(pixbuf);
        const int stride = gdk_pixbuf_get_rowstride(pixbuf);
        const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x) {
                const guchar* p = pixels + y * stride + x * channels; // red, green, blue
                EXPECT_EQ(p[0], Channel(x, y, 2)) << x << "," << y;
                EXPECT_EQ(p[1], Channel(x, y, 1)) << x << "," << y;
                EXPECT_EQ(p[2], Channel(x, y, 0)) << x << "," << y;
            }
        g_object_unref(loader);
    }
}

// The size is read back from the headers of a BMP as written, and from nothing else: a header
// with any field another writer might set otherwise, or a file of another length.
TEST(BmpFileTest, TheSizeIsReadFromItsOwnHeadersOnly) {
    for (const auto& [width, height] : {std::pair{1, 1}, {3, 2}, {120, 90}}) {
        const std::vector<std::uint8_t> bmp = EncodeBmp(Bitmap(width, height));
        EXPECT_EQ(BmpHeaderSize(bmp, bmp.size()), (BmpSize{width, height}));
    }
    const std::vector<std::uint8_t> good = EncodeBmp(Bitmap(5, 4));
    // Each entry overwrites one byte of the 5x4 file, whose rows take 16 bytes, image 64 and file
    // 118. Byte 25 is the top byte of the height at 22, so 0xFF makes the height negative, which
    // is how BMP marks a top-down picture.
    const struct {
        const char* name;
        std::size_t at;
        std::uint8_t value;
    } changes[] = {{"signature", 0, 'b'},         {"file size", 2, 0},  {"pixel offset", 10, 55},
                   {"info header size", 14, 108}, {"width", 18, 6},     {"height", 22, 5},
                   {"top-down", 25, 0xFF},        {"planes", 26, 2},    {"bits", 28, 32},
                   {"compression", 30, 3},        {"image size", 34, 0}};
    for (const auto& change : changes) {
        std::vector<std::uint8_t> bmp = good;
        bmp[change.at] = change.value;
        EXPECT_EQ(BmpHeaderSize(bmp, bmp.size()), std::nullopt) << change.name;
    }
    EXPECT_EQ(BmpHeaderSize(good, good.size() + 1), std::nullopt);
    // One byte less than the headers take, though the file length given is the right one.
    EXPECT_EQ(BmpHeaderSize(std::span(good).first(53), good.size()), std::nullopt);
    EXPECT_EQ(BmpHeaderSize(std::vector<std::uint8_t>(good.size()), good.size()), std::nullopt);
}

} // namespace
} // namespace snapvane
