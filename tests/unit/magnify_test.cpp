#include "image/magnify.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

namespace snapvane {
namespace {

Bitmap Noise(int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    Bitmap picture(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.SetPixel(x, y, random() % 256, random() % 256, random() % 256);
    return picture;
}

TEST(MagnifyTest, EveryPixelIsRepeatedFactorByFactorTimes) {
    // Widths whose rows need padding before and after magnifying, and the miniature's own size.
    for (const auto& [width, height, factor] :
         {std::tuple{5, 3, 4}, std::tuple{7, 2, 3}, std::tuple{120, 90, 4}, std::tuple{4, 4, 1}}) {
        const Bitmap small = Noise(width, height, width * 31 + factor);
        const Bitmap large = Magnify(small, factor);
        ASSERT_EQ(large.Width(), width * factor);
        ASSERT_EQ(large.Height(), height * factor);
        for (int y = 0; y < large.Height(); ++y) {
            for (int x = 0; x < large.Width(); ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(large.Pixel(x, y)[c], small.Pixel(x / factor, y / factor)[c])
                        << width << "x" << height << " at " << x << "," << y;
            for (int k = 3 * large.Width(); k < large.RowSize(); ++k)
                ASSERT_EQ(large.Row(y)[k], 0) << "padding of row " << y;
        }
    }
}

TEST(MagnifyTest, AnEmptyPictureStaysEmptyAndAFactorBelowOneIsRefused) {
    EXPECT_TRUE(Magnify(Bitmap(), 4).Empty());
    EXPECT_TRUE(Magnify(Bitmap(0, 7), 4).Empty());
    EXPECT_THROW(Magnify(Bitmap(2, 2), 0), std::invalid_argument);
}

TEST(AmplifiedDifferenceTest, EachChannelIsTheAbsoluteDifferenceTimesGainClippedAt255) {
    const struct {
        int a, b, gain, expected;
    } cases[] = {
        {10, 13, 4, 12},  {13, 10, 4, 12}, {63, 0, 4, 252},    {64, 0, 4, 255}, {0, 64, 4, 255},
        {255, 0, 4, 255}, {77, 77, 4, 0},  {200, 100, 1, 100}, {9, 1, 0, 0},
    };
    for (const auto& c : cases) {
        // Each case in one channel of its own pixel, with different values in the other channels
        // so that a mixed-up channel shows.
        Bitmap a(3, 1), b(3, 1);
        for (int channel = 0; channel < 3; ++channel) {
            std::uint8_t p[3] = {0, 0, 0}, q[3] = {0, 30, 60};
            p[channel] = static_cast<std::uint8_t>(c.a);
            q[channel] = static_cast<std::uint8_t>(c.b);
            a.SetPixel(channel, 0, p[0], p[1], p[2]);
            b.SetPixel(channel, 0, q[0], q[1], q[2]);
        }
        const Bitmap d = AmplifiedDifference(a, b, c.gain);
        for (int channel = 0; channel < 3; ++channel)
            for (int k = 0; k < 3; ++k) {
                const int others[3] = {0, 30, 60};
                const int expected = k == channel ? c.expected : std::min(255, others[k] * c.gain);
                EXPECT_EQ(d.Pixel(channel, 0)[k], expected)
                    << c.a << " vs " << c.b << " x" << c.gain << ", channel " << k;
            }
    }
}

TEST(AmplifiedDifferenceTest, PicturesOfDifferentSizesAreRefused) {
    EXPECT_THROW(AmplifiedDifference(Bitmap(3, 2), Bitmap(2, 3), 4), std::invalid_argument);
    EXPECT_THROW(AmplifiedDifference(Bitmap(3, 2), Bitmap(3, 2), -1), std::invalid_argument);
    EXPECT_TRUE(AmplifiedDifference(Bitmap(), Bitmap(), 4).Empty());
}

} // namespace
} // namespace snapvane
