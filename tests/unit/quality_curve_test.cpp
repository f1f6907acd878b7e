#include "image/avif_codec.h"
#include "image/quality_curve.h"
#include "image/webp_codec.h"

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
    std::vector<std::vector<std::uint8_t>> files;
    std::vector<double> ssim;
};

// Every quality encoded, decoded and measured on its own: JPEG with libjpeg called here, WebP and
// AVIF with their codecs called once for each quality (their bytes and pixels are checked against
// cwebp, dwebp and avifdec apart), and the SSIM of its definition.
Exhaustive SearchExhaustively(const Bitmap& picture, const PictureFormat& format) {
    Exhaustive all;
    for (int quality = 0; quality <= 100; ++quality) {
        std::vector<std::uint8_t> file;
        Bitmap decoded;
        switch (format.codec) {
        case Codec::kJpeg:
            file = test::EncodeDirectly(picture, quality, format.grayscale, format.progressive,
                                        JDCT_FLOAT, format.optimize_coding);
            decoded = test::DecodeDirectly(file);
            break;
        case Codec::kWebp:
            file = EncodeWebp(picture, {quality, format.webp_method, format.grayscale});
            decoded = DecodeWebp(file.data(), file.size());
            break;
        case Codec::kAvif:
            file = EncodeAvif(picture, {quality, format.avif_speed, format.grayscale});
            decoded = DecodeAvif(file.data(), file.size());
            break;
        }
        all.files.push_back(file);
        all.ssim.push_back(test::DirectSsim(picture, decoded));
    }
    return all;
}

struct Case {
    const char* name;
    Bitmap picture;
    PictureFormat format;
    bool best_below_100 = false; // whether a quality below 100 comes closer than 100
};

// Noise on grey, small: libwebp's quality 98 comes closer to it than its 100.
Bitmap Patchwork(int width, int height, unsigned seed) {
    Bitmap picture = test::NoisePicture(width, height, seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if ((x / 4 + y / 3 + seed) % 3) picture.SetPixel(x, y, 200, 200, 200);
    return picture;
}

std::vector<Case> Cases() {
    PictureFormat webp, avif, avif_grey, optimised;
    webp.codec = Codec::kWebp;
    avif.codec = avif_grey.codec = Codec::kAvif;
    avif.avif_speed = avif_grey.avif_speed = 9;
    avif_grey.grayscale = true;
    optimised.optimize_coding = true;
    return {
        {"page", PagePicture(120, 90, 1), {}},
        {"page, grayscale and progressive", PagePicture(120, 90, 2), {Codec::kJpeg, true, true}},
        {"noise, progressive", test::NoisePicture(40, 30, 3), {Codec::kJpeg, false, true}},
        {"page, optimised tables", PagePicture(120, 90, 4), optimised},
        {"page, WebP", PagePicture(60, 45, 5), webp},
        {"page, AVIF", PagePicture(48, 36, 6), avif},
        {"page, AVIF in grey", PagePicture(48, 36, 7), avif_grey},
        {"patchwork, WebP", Patchwork(8, 7, 3), webp, true}};
}

// Whether exactly the qualities from some quality up meet a target (then there is one right answer:
// that quality), or from some quality down.
bool UpFrom(const std::vector<bool>& meets) {
    return std::is_sorted(meets.begin(), meets.end());
}
bool DownFrom(const std::vector<bool>& meets) {
    return std::is_sorted(meets.rbegin(), meets.rend());
}

// Every file and figure of the curve is that of a separate encoding at that quality, and for every
// target between, at and beyond the figures the qualities reach, each answer meets the target while
// its neighbour does not, against the exhaustive figures; it is the only such quality where the
// curve crosses the target once, and none only when no quality meets it. A fresh curve finds the
// same answers in at most 7 encodings, unless even the best end of the scale misses.
TEST(QualityCurve, AnswersAreProvenByTheirNeighboursAgainstAnExhaustiveSearch) {
    const std::vector<Case> cases = Cases();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Exhaustive all = SearchExhaustively(c.picture, c.format);
        // Measured on three threads; the answers below measure nothing more.
        QualityCurve curve(c.picture, c.format);
        curve.MeasureAll(3);
        EXPECT_TRUE(curve.Complete());
        std::set<std::vector<std::uint8_t>> distinct;
        for (int quality = 0; quality <= 100; ++quality) {
            EXPECT_EQ(curve.File(quality), all.files[quality]) << quality;
            EXPECT_NEAR(curve.Figures(quality).ssim, all.ssim[quality], 1e-9) << quality;
            distinct.insert(all.files[quality]);
        }
        // Only as many files are made as there are different ones (the tiny patchwork makes the
        // same file at some different settings too).
        if (!c.best_below_100) {
            EXPECT_EQ(curve.Tried(), int(distinct.size()));
        }
        // On the first page SSIM falls somewhere as the quality rises: the targets below include
        // some that a quality reaches while a higher one misses, where the lowest quality reaching
        // the target need not be the answer, but the answer's neighbour below must still miss.
        int dips = 0;
        for (int quality = 0; quality < 100; ++quality)
            dips += all.ssim[quality + 1] < all.ssim[quality];
        if (&c == &cases.front()) {
            EXPECT_GT(dips, 0);
        }
        EXPECT_EQ(*std::max_element(all.ssim.begin(), all.ssim.end()) > all.ssim[100],
                  c.best_below_100);

        // Targets just above and below each quality's SSIM, and at it as the curve measured it
        // (the two measures may differ in the last bits).
        std::set<double> targets = {0.0, 1.0, 1.5};
        for (int quality = 0; quality <= 100; ++quality)
            targets.insert(
                {all.ssim[quality] - 1e-7, all.ssim[quality] + 1e-7, curve.Figures(quality).ssim});
        int i = 0;
        for (const double target : targets) {
            std::vector<bool> reaches;
            for (int quality = 0; quality <= 100; ++quality)
                reaches.push_back(std::abs(all.ssim[quality] - target) < 1e-9
                                      ? curve.Figures(quality).ssim >= target
                                      : all.ssim[quality] >= target);
            const std::optional<int> answer = curve.LowestReaching(target);
            if (answer) {
                EXPECT_TRUE(reaches[*answer]) << target;
                EXPECT_TRUE(*answer == 0 || !reaches[*answer - 1]) << target << " " << *answer;
            } else {
                EXPECT_EQ(std::count(reaches.begin(), reaches.end(), true), 0) << target;
            }
            if (UpFrom(reaches) && answer) {
                EXPECT_EQ(*answer,
                          std::find(reaches.begin(), reaches.end(), true) - reaches.begin());
            }
            // Measuring only as far as needed gives the same answer, in few encodings.
            if (i++ % 8 == 0) {
                QualityCurve fresh(c.picture, c.format);
                EXPECT_EQ(fresh.LowestReaching(target), answer) << target;
                if (reaches[100]) {
                    EXPECT_LE(fresh.Tried(), 7) << target;
                }
            }
        }

        std::set<std::size_t> budgets = {0, 1, 1000000};
        for (const std::vector<std::uint8_t>& file : all.files)
            budgets.insert({file.size() - 1, file.size(), file.size() + 1});
        for (const std::size_t budget : budgets) {
            std::vector<bool> fits;
            for (int quality = 0; quality <= 100; ++quality)
                fits.push_back(all.files[quality].size() <= budget);
            const std::optional<int> answer = curve.HighestWithin(budget);
            if (answer) {
                EXPECT_TRUE(fits[*answer]) << budget;
                EXPECT_TRUE(*answer == 100 || !fits[*answer + 1]) << budget << " " << *answer;
            } else {
                EXPECT_EQ(std::count(fits.begin(), fits.end(), true), 0) << budget;
            }
            if (DownFrom(fits) && answer) {
                EXPECT_EQ(*answer,
                          100 - (std::find(fits.rbegin(), fits.rend(), true) - fits.rbegin()));
            }
            if (i++ % 8 == 0) {
                QualityCurve fresh(c.picture, c.format);
                EXPECT_EQ(fresh.HighestWithin(budget), answer) << budget;
                if (fits[0]) {
                    EXPECT_LE(fresh.Tried(), 7) << budget;
                }
            }
        }

        int best = 0;
        for (int quality = 1; quality <= 100; ++quality)
            if (all.ssim[quality] > all.ssim[best]) best = quality;
        EXPECT_EQ(curve.BestSsimQuality(), best);
    }
}

TEST(QualityCurve, QualityZeroIsQualityOne) {
    QualityCurve curve(PagePicture(120, 90, 1), false, false);
    EXPECT_EQ(curve.File(0), curve.File(1));
}

TEST(QualityCurve, OutOfRangeAndEmptyPictures) {
    QualityCurve curve(PagePicture(16, 16, 1), false, false);
    EXPECT_THROW(curve.File(-1), std::out_of_range);
    EXPECT_THROW(curve.Figures(101), std::out_of_range);
    QualityCurve empty;
    EXPECT_EQ(empty.Bytes(50), 0u);
    EXPECT_EQ(empty.HighestWithin(0), 100);
    EXPECT_THROW(empty.LowestReaching(0.5), std::invalid_argument);
}

} // namespace
} // namespace snapvane
