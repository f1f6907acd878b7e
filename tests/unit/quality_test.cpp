#include "image/quality.h"

#include "tests/unit/direct_ssim.h"
#include "tests/unit/noise_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace snapvane {
namespace {

// b: a with every channel of every pixel moved by up to 20, the same for the same seed.
Bitmap Jittered(const Bitmap& a, unsigned seed) {
    Bitmap b = a;
    std::mt19937 random(seed);
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x) {
            const std::uint8_t* p = a.Pixel(x, y);
            auto jitter = [&](int v) {
                return std::uint8_t(std::clamp(v + int(random() % 41) - 20, 0, 255));
            };
            b.SetPixel(x, y, jitter(p[0]), jitter(p[1]), jitter(p[2]));
        }
    return b;
}

TEST(Quality, IdenticalPicturesAreInfiniteAndOne) {
    const Bitmap picture = test::NoisePicture(120, 90, 1);
    const QualityFigures figures = MeasureQuality(picture, picture);
    EXPECT_TRUE(std::isinf(figures.psnr_db) && figures.psnr_db > 0);
    EXPECT_EQ(figures.ssim, 1.0);
}

TEST(Quality, PsnrOfAKnownChange) {
    // 4 x 4 picture, one channel of one pixel off by 51: MSE = 51^2 / 48, PSNR = 10 log10(48 * 25)
    Bitmap a(4, 4), b(4, 4);
    a.Fill(100, 100, 100);
    b.Fill(100, 100, 100);
    b.SetPixel(2, 1, 100, 49, 100);
    EXPECT_NEAR(Psnr(a, b), 10 * std::log10(1200.0), 1e-12);
    EXPECT_NEAR(Psnr(a, b), 30.79, 0.005);
}

TEST(Quality, SsimMatchesTheDefinitionWrittenOut) {
    const Bitmap a = test::NoisePicture(40, 30, 2);
    const Bitmap b = Jittered(a, 3);
    EXPECT_NEAR(Ssim(a, b), test::DirectSsim(a, b), 1e-9);
    EXPECT_LT(Ssim(a, b), 0.99);
    // A uniform brightening leaves structure alone but moves the means.
    Bitmap brighter(40, 30), base(40, 30);
    base.Fill(100, 100, 100);
    brighter.Fill(120, 120, 120);
    const double expected = (2 * 100.0 * 120 + 6.5025) / (100.0 * 100 + 120.0 * 120 + 6.5025);
    EXPECT_NEAR(Ssim(base, brighter), expected, 1e-9);
}

// Narrower or lower than the window, in one direction or both, odd and even: the cut window.
TEST(Quality, SmallPicturesUseTheWindowCutToTheirSize) {
    const struct {
        int width, height;
    } sizes[] = {{1, 1}, {2, 3}, {8, 6}, {10, 10}, {11, 4}, {5, 11}, {3, 20}, {30, 7}, {11, 11}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(::testing::Message() << size.width << "x" << size.height);
        const Bitmap a = test::NoisePicture(size.width, size.height, 4);
        const Bitmap b = Jittered(a, 5);
        EXPECT_NEAR(Ssim(a, b), test::DirectSsim(a, b), 1e-9);
        EXPECT_EQ(Ssim(a, a), 1.0);
    }
    // One pixel has no variance: only the means count, (2ab + C1) / (a^2 + b^2 + C1).
    Bitmap one(1, 1), other(1, 1);
    one.Fill(100, 100, 100);
    other.Fill(140, 140, 140);
    EXPECT_NEAR(Ssim(one, other), (2 * 100.0 * 140 + 6.5025) / (100.0 * 100 + 140.0 * 140 + 6.5025),
                1e-9);
}

TEST(Quality, MismatchedAndEmptyPicturesAreErrors) {
    const Bitmap a = test::NoisePicture(8, 6, 4);
    EXPECT_THROW(Psnr(a, test::NoisePicture(8, 7, 4)), std::invalid_argument);
    EXPECT_THROW(Ssim(a, test::NoisePicture(9, 6, 4)), std::invalid_argument);
    EXPECT_THROW(Ssim(Bitmap(), Bitmap()), std::invalid_argument);
    EXPECT_THROW(Psnr(Bitmap(), Bitmap()), std::invalid_argument);
}

} // namespace
} // namespace snapvane
