#include "image/quality.h"

#include "tests/unit/noise_picture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace snapvane {
namespace {

// SSIM written out directly from its definition: every window position, the full 2-D Gaussian
// weights, the statistics summed in place.
double DirectSsim(const Bitmap& a, const Bitmap& b) {
    auto luma = [](const Bitmap& p, int x, int y) {
        const std::uint8_t* px = p.Pixel(x, y);
        return 0.299 * px[2] + 0.587 * px[1] + 0.114 * px[0];
    };
    double w[11][11], sum = 0;
    for (int i = 0; i < 11; ++i)
        for (int j = 0; j < 11; ++j)
            sum += w[i][j] = std::exp(-((i - 5) * (i - 5) + (j - 5) * (j - 5)) / (2 * 1.5 * 1.5));
    const double c1 = 2.55 * 2.55, c2 = 7.65 * 7.65;
    double total = 0;
    int count = 0;
    for (int y = 0; y + 11 <= a.Height(); ++y)
        for (int x = 0; x + 11 <= a.Width(); ++x) {
            double ma = 0, mb = 0;
            for (int i = 0; i < 11; ++i)
                for (int j = 0; j < 11; ++j) {
                    ma += w[i][j] / sum * luma(a, x + j, y + i);
                    mb += w[i][j] / sum * luma(b, x + j, y + i);
                }
            double va = 0, vb = 0, cov = 0;
            for (int i = 0; i < 11; ++i)
                for (int j = 0; j < 11; ++j) {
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
    Bitmap b = a;
    std::mt19937 random(3);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            const std::uint8_t* p = a.Pixel(x, y);
            auto jitter = [&](int v) {
                return std::uint8_t(std::clamp(v + int(random() % 41) - 20, 0, 255));
            };
            b.SetPixel(x, y, jitter(p[0]), jitter(p[1]), jitter(p[2]));
        }
    EXPECT_NEAR(Ssim(a, b), DirectSsim(a, b), 1e-9);
    EXPECT_LT(Ssim(a, b), 0.99);
    // A uniform brightening leaves structure alone but moves the means.
    Bitmap brighter(40, 30), base(40, 30);
    base.Fill(100, 100, 100);
    brighter.Fill(120, 120, 120);
    const double expected = (2 * 100.0 * 120 + 6.5025) / (100.0 * 100 + 120.0 * 120 + 6.5025);
    EXPECT_NEAR(Ssim(base, brighter), expected, 1e-9);
}

TEST(Quality, SmallPicturesAndMismatchedSizes) {
    const Bitmap a = test::NoisePicture(8, 6, 4), b = test::NoisePicture(8, 6, 5);
    const double ssim = Ssim(a, b);
    EXPECT_GT(ssim, -1);
    EXPECT_LT(ssim, 1);
    EXPECT_EQ(Ssim(a, a), 1.0);
    EXPECT_THROW(Psnr(a, test::NoisePicture(8, 7, 4)), std::invalid_argument);
    EXPECT_THROW(Ssim(Bitmap(), Bitmap()), std::invalid_argument);
}

} // namespace
} // namespace snapvane
