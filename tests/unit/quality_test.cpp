#include "image/quality.h"

#include "tests/unit/noise_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace snapvane {
namespace {

// SSIM written out directly from its definition: every window position, the 2-D Gaussian weights
// computed in place, the statistics summed around each position's mean. A picture narrower or
// lower than 11 has the window cut to its size: the weights of the middle columns and rows (for an
// even size, the first of the two middles is the window's centre) scaled to sum to 1.
double DirectSsim(const Bitmap& a, const Bitmap& b) {
    auto luma = [](const Bitmap& p, int x, int y) {
        const std::uint8_t* px = p.Pixel(x, y);
        return 0.299 * px[2] + 0.587 * px[1] + 0.114 * px[0];
    };
    const int wx = std::min(11, a.Width()), wy = std::min(11, a.Height());
    const int cx = (11 - wx) / 2 - 5, cy = (11 - wy) / 2 - 5; // offsets from the full centre
    std::vector<std::vector<double>> w(wy, std::vector<double>(wx));
    double sum = 0;
    for (int i = 0; i < wy; ++i)
        for (int j = 0; j < wx; ++j) {
            const double dx = j + cx, dy = i + cy;
            sum += w[i][j] = std::exp(-(dx * dx + dy * dy) / (2 * 1.5 * 1.5));
        }
    const double c1 = 2.55 * 2.55, c2 = 7.65 * 7.65;
    double total = 0;
    int count = 0;
    for (int y = 0; y + wy <= a.Height(); ++y)
        for (int x = 0; x + wx <= a.Width(); ++x) {
            double ma = 0, mb = 0;
            for (int i = 0; i < wy; ++i)
                for (int j = 0; j < wx; ++j) {
                    ma += w[i][j] / sum * luma(a, x + j, y + i);
                    mb += w[i][j] / sum * luma(b, x + j, y + i);
                }
            double va = 0, vb = 0, cov = 0;
            for (int i = 0; i < wy; ++i)
                for (int j = 0; j < wx; ++j) {
                    const double da = luma(a, x + j, y + i) - ma, db = luma(b, x + j, y + i) - mb;
                    va += w[i][j] / sum * da * da;
                    vb += w[i][j] / sum * db * db;
                    cov += w[i][j] / sum * da * db;
                }
            total +=
                (2 * ma * mb + c1) * (2 * cov + c2) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
            ++count;
        }
    return total / count;
}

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
    EXPECT_NEAR(Ssim(a, b), DirectSsim(a, b), 1e-9);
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
        EXPECT_NEAR(Ssim(a, b), DirectSsim(a, b), 1e-9);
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
