#include "image/quality_curve.h"

#include "tests/unit/direct_jpeg.h"
#include "tests/unit/direct_ssim.h"
#include "tests/unit/noise_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace snapvane {
namespace {

// A miniature such as a page gives: a white page, a coloured bar at the top, lines of dark "words",
// and a picture with a gradient and a few hard edges.
Bitmap PagePicture(int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    Bitmap page(width, height);
    for (int y = 0; y < height / 8; ++y)
        for (int x = 0; x < width; ++x)
            page.SetPixel(x, y, 160, 90, 30);
    for (int y = height / 8 + 4; y + 2 < height; y += 5)
        for (int x = 4; x < width / 2;) {
            const int word = 3 + random() % 9;
            for (int i = 0; i < word && x + i < width / 2; ++i)
                for (int row = 0; row < 2; ++row)
                    if (random() % 4) page.SetPixel(x + i, y + row, 40, 40, 40);
            x += word + 2;
        }
    for (int y = height / 4; y < height - 4; ++y)
        for (int x = width / 2 + 4; x < width - 4; ++x) {
            const bool edge = (x / 7 + y / 5) % 3 == 0;
            page.SetPixel(x, y, std::uint8_t(2 * y), std::uint8_t(edge ? 220 : 3 * x % 256),
                          std::uint8_t(255 - 2 * x % 256));
        }
    return page;
}

bool SamePixels(const Bitmap& a, const Bitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
    for (int y = 0; y < a.Height(); ++y)
        if (!std::equal(a.Row(y), a.Row(y) + 3 * std::size_t(a.Width()), b.Row(y))) return false;
    return true;
}

// What a progressive curve's figures rest on: at every quality, the progressive JPEG decodes to
// exactly the pixels of the sequential one, in colour and in grey, for pictures whose sides are and
// are not whole blocks.
TEST(QualityCurve, ProgressiveJpegDecodesToTheSequentialOnesPixels) {
    const struct {
        const char* name;
        Bitmap picture;
    } pictures[] = {{"page", PagePicture(120, 90, 4)},
                    {"odd-sized page", PagePicture(77, 45, 5)},
                    {"noise", test::NoisePicture(37, 23, 6)}};
    for (const auto& p : pictures)
        for (const bool grayscale : {false, true}) {
            SCOPED_TRACE(std::string(p.name) + (grayscale ? ", grayscale" : ", colour"));
            for (int quality = 0; quality <= 100; ++quality) {
                const std::vector<std::uint8_t> progressive =
                    test::EncodeDirectly(p.picture, quality, grayscale, true);
                const std::vector<std::uint8_t> sequential =
                    test::EncodeDirectly(p.picture, quality, grayscale, false);
                ASSERT_NE(progressive, sequential);
                EXPECT_TRUE(
                    SamePixels(test::DecodeDirectly(progressive), test::DecodeDirectly(sequential)))
                    << quality;
            }
        }
}

struct Exhaustive {
    std::vector<std::size_t> bytes;
    std::vector<double> ssim;
};

// Every quality encoded, decoded and measured on its own, with nothing of the program's.
Exhaustive SearchExhaustively(const Bitmap& picture, bool grayscale, bool progressive) {
    Exhaustive all;
    for (int quality = 0; quality <= 100; ++quality) {
        const std::vector<std::uint8_t> jpeg =
            test::EncodeDirectly(picture, quality, grayscale, progressive);
        all.bytes.push_back(jpeg.size());
        all.ssim.push_back(test::DirectSsim(picture, test::DecodeDirectly(jpeg)));
    }
    return all;
}

struct Case {
    const char* name;
    Bitmap picture;
    bool grayscale, progressive;
};

std::vector<Case> Cases() {
    return {{"page", PagePicture(120, 90, 1), false, false},
            {"page, grayscale and progressive", PagePicture(120, 90, 2), true, true},
            {"noise, progressive", test::NoisePicture(40, 30, 3), false, true}};
}

// Every figure of the curve is that of a separate encoding at that quality, and each answer is
// the one an exhaustive search over all 101 qualities gives, for every target between, at and
// beyond the figures the qualities reach.
TEST(QualityCurve, AnswersAreThoseOfAnExhaustiveSearch) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        const Exhaustive all = SearchExhaustively(c.picture, c.grayscale, c.progressive);
        // Measured on three threads; the answers below measure nothing more.
        QualityCurve curve(c.picture, c.grayscale, c.progressive);
        curve.MeasureAll(3);
        EXPECT_TRUE(curve.Complete());
        for (int quality = 0; quality <= 100; ++quality) {
            EXPECT_EQ(curve.Jpeg(quality),
                      test::EncodeDirectly(c.picture, quality, c.grayscale, c.progressive));
            EXPECT_NEAR(curve.Figures(quality).ssim, all.ssim[quality], 1e-9) << quality;
        }

        // Targets just above and below each quality's SSIM, and at it as the curve measured it
        // (the two measures may differ in the last bits).
        std::set<double> targets = {0.0, 1.0, 1.5};
        for (int quality = 0; quality <= 100; ++quality)
            targets.insert(
                {all.ssim[quality] - 1e-7, all.ssim[quality] + 1e-7, curve.Figures(quality).ssim});
        int i = 0;
        for (const double target : targets) {
            std::optional<int> expected;
            for (int quality = 0; quality <= 100 && !expected; ++quality)
                if (std::abs(all.ssim[quality] - target) < 1e-9
                        ? curve.Figures(quality).ssim >= target
                        : all.ssim[quality] >= target)
                    expected = quality;
            EXPECT_EQ(curve.LowestReaching(target), expected) << target;
            // Measuring only as far as needed gives the same answer.
            if (i++ % 16 == 0) {
                QualityCurve fresh(c.picture, c.grayscale, c.progressive);
                EXPECT_EQ(fresh.LowestReaching(target), expected) << target;
            }
        }

        std::set<std::size_t> budgets = {0, 1, 1000000};
        for (const std::size_t b : all.bytes)
            budgets.insert({b - 1, b, b + 1});
        for (const std::size_t budget : budgets) {
            std::optional<int> expected;
            for (int quality = 100; quality >= 0 && !expected; --quality)
                if (all.bytes[quality] <= budget) expected = quality;
            EXPECT_EQ(curve.HighestWithin(budget), expected) << budget;
            if (i++ % 16 == 0) {
                QualityCurve fresh(c.picture, c.grayscale, c.progressive);
                EXPECT_EQ(fresh.HighestWithin(budget), expected) << budget;
            }
        }

        int best = 0;
        for (int quality = 1; quality <= 100; ++quality)
            if (all.ssim[quality] > all.ssim[best]) best = quality;
        EXPECT_EQ(curve.BestSsimQuality(), best);
    }
}

// On a page, SSIM falls somewhere as the quality rises: the lowest quality reaching a target can
// lie below a higher one that misses it, where a search that halves the range would go wrong.
TEST(QualityCurve, FindsTheLowestQualityWhereSsimIsNotMonotonic) {
    const Bitmap page = PagePicture(120, 90, 1);
    const Exhaustive all = SearchExhaustively(page, false, false);
    QualityCurve curve(page, false, false);
    int dips = 0;
    for (int quality = 0; quality < 100; ++quality) {
        if (all.ssim[quality + 1] >= all.ssim[quality]) continue;
        ++dips;
        // A target this quality reaches and the next one misses.
        const double target = (all.ssim[quality] + all.ssim[quality + 1]) / 2;
        int lowest = 0;
        while (all.ssim[lowest] < target)
            ++lowest;
        EXPECT_EQ(curve.LowestReaching(target), lowest) << quality;
    }
    EXPECT_GT(dips, 0) << "the picture should have SSIM falling between neighbouring qualities";
}

TEST(QualityCurve, QualityZeroIsQualityOne) {
    QualityCurve curve(PagePicture(120, 90, 1), false, false);
    EXPECT_EQ(curve.Jpeg(0), curve.Jpeg(1));
}

TEST(QualityCurve, OutOfRangeAndEmptyPictures) {
    QualityCurve curve(PagePicture(16, 16, 1), false, false);
    EXPECT_THROW(curve.Jpeg(-1), std::out_of_range);
    EXPECT_THROW(curve.Figures(101), std::out_of_range);
    QualityCurve empty;
    EXPECT_EQ(empty.Bytes(50), 0u);
    EXPECT_EQ(empty.HighestWithin(0), 100);
    EXPECT_THROW(empty.LowestReaching(0.5), std::invalid_argument);
}

} // namespace
} // namespace snapvane
