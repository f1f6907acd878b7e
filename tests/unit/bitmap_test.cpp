/*
 * Checks how a bitmap lays out its bytes and what resizing does to them: three bytes a pixel in
 * blue, green, red order, zeros up to a multiple of four in each row, and white where nothing was
 * drawn. The tests build small bitmaps and pass them to two shared checks, one for a pixel's
 * colour and one for the padding. Resized bitmaps are held against a picture or a rule worked out
 * separately from the resizing.
 */
#include "image/bitmap.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace snapvane {
namespace {

// Every byte past the pixels of each row must be zero.
void ExpectZeroPadding(const Bitmap& b) {
    // A row of 5 pixels has 15 colour bytes out of 16, so byte 15 alone is checked; at width 4 the
    // row is full and the inner loop does not run.
    for (int y = 0; y < b.Height(); ++y)
        for (int k = 3 * b.Width(); k < b.RowSize(); ++k)
            ASSERT_EQ(b.Row(y)[k], 0) << "row " << y << " byte " << k;
}

void ExpectPixel(const Bitmap& b, int x, int y, int blue, int green, int red) {
    const std::uint8_t* p = b.Pixel(x, y);
    EXPECT_EQ(p[0], blue) << "at " << x << "," << y;
    EXPECT_EQ(p[1], green) << "at " << x << "," << y;
    EXPECT_EQ(p[2], red) << "at " << x << "," << y;
}

TEST(BitmapTest, RowSizeIsThreeBytesPerPixelRoundedUpToFour) {
    const struct {
        // Widths 1 to 4 leave 1, 2, 3 and 0 bytes of padding; 121 pixels take 363 bytes, rounded
        // up to 364.
        int width, row_size;
    } cases[] = {{0, 0}, {1, 4}, {2, 8}, {3, 12}, {4, 12}, {5, 16}, {120, 360}, {121, 364}};
    for (const auto& c : cases)
        EXPECT_EQ(Bitmap::RowSizeFor(c.width), c.row_size) << c.width;
}

TEST(BitmapTest, NewBitmapIsWhiteWithZeroPadding) {
    const Bitmap b(5, 3);
    EXPECT_EQ(b.Width(), 5);
    EXPECT_EQ(b.Height(), 3);
    EXPECT_FALSE(b.Empty());
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            ExpectPixel(b, x, y, 255, 255, 255);
    ExpectZeroPadding(b);
}

TEST(BitmapTest, NegativeOrZeroSizesAreEmpty) {
    EXPECT_TRUE(Bitmap().Empty());
    EXPECT_TRUE(Bitmap(0, 4).Empty());
    EXPECT_TRUE(Bitmap(4, 0).Empty());
    const Bitmap negative(-3, -2);
    EXPECT_TRUE(negative.Empty());
    EXPECT_EQ(negative.Width(), 0);
    EXPECT_EQ(negative.Height(), 0);
}

TEST(BitmapTest, SetPixelAndFillTouchOnlyPixels) {
    Bitmap b(3, 2);
    b.Fill(1, 2, 3);
    // The last pixel of the last row, right before that row's three padding bytes, where a write
    // too far would show.
    b.SetPixel(2, 1, 10, 20, 30);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            if (x == 2 && y == 1)
                ExpectPixel(b, x, y, 10, 20, 30);
            else
                ExpectPixel(b, x, y, 1, 2, 3);
    ExpectZeroPadding(b);
}

// A colour that tells each original pixel apart.
std::uint8_t Mark(int x, int y, int c) {
    // In the 3x2 picture the marks run from 0 to 20 + 50 + 2 = 72, so none wraps round and none
    // looks like the white of new pixels.
    return static_cast<std::uint8_t>(10 * x + 50 * y + c);
}

TEST(BitmapTest, SetSizeKeepsTopLeftPixelsAndWhitensNewOnes) {
    const int old_w = 3, old_h = 2;
    const struct {
        int width, height;
    } sizes[] = {{5, 4}, {2, 1}, {2, 5}, {5, 1}, {3, 2}, {1, 1}, {4, 2}, {0, 0}, {-1, 3}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(testing::Message() << s.width << "x" << s.height);
        Bitmap b(old_w, old_h);
        for (int y = 0; y < old_h; ++y)
            for (int x = 0; x < old_w; ++x)
                b.SetPixel(x, y, Mark(x, y, 0), Mark(x, y, 1), Mark(x, y, 2));

        b.SetSize(s.width, s.height);

        // A negative side counts as 0, as in the constructor: -1x3 must end as 0x3, keeping its
        // height.
        const int w = std::max(s.width, 0), h = std::max(s.height, 0);
        ASSERT_EQ(b.Width(), w);
        ASSERT_EQ(b.Height(), h);
        // The same picture built from nothing, so equality also covers the padding.
        Bitmap expected(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (x < old_w && y < old_h)
                    expected.SetPixel(x, y, Mark(x, y, 0), Mark(x, y, 1), Mark(x, y, 2));
        EXPECT_TRUE(b == expected);
        ExpectZeroPadding(b);
    }
}

TEST(BitmapTest, GrowingFromZeroWidthGivesWhite) {
    Bitmap b(0, 3);
    b.SetSize(2, 4);
    EXPECT_TRUE(b == Bitmap(2, 4));
}

TEST(BitmapTest, ShrinkThenGrowDoesNotBringBackOldPixels) {
    Bitmap b(4, 4);
    b.Fill(0, 0, 0);
    b.SetSize(2, 2);
    b.SetSize(4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            // Only the 2x2 corner that lived through the shrink is still black; the rest must be
            // white even if the old memory was kept.
            const int v = (x < 2 && y < 2) ? 0 : 255;
            ExpectPixel(b, x, y, v, v, v);
        }
}

} // namespace
} // namespace snapvane
