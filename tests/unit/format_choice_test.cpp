#include "image/format_choice.h"
#include "image/quality.h"
#include "tests/unit/noise_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace snapvane {
namespace {

// A page-like picture: white with a bar, strokes and a noisy photo of the given share of its width.
Bitmap Page(int width, int height, int photo_percent) {
    Bitmap page(width, height);
    const Bitmap photo = test::NoisePicture(width, height, 5);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (y < height / 8)
                page.SetPixel(x, y, 160, 90, 30);
            else if (x < width * photo_percent / 100)
                page.SetPixel(x, y, photo.Pixel(x, y)[0] / 2 + 60, photo.Pixel(x, y)[1] / 3 + 90,
                              std::uint8_t(2 * y));
            else if (y % 6 < 2 && (x * 7 + y) % 13 < 9)
                page.SetPixel(x, y, 40, 40, 40);
        }
    return page;
}

struct Answer {
    std::size_t bytes = 0;
    double ssim = 0;
};

// Each format's answer to a target found by trying every quality (the lowest that reaches the SSIM,
// the highest that fits), encoded and decoded here.
std::optional<Answer> Exhaustive(const Bitmap& picture, const PictureFormat& format,
                                 const QualityTarget& target) {
    std::optional<Answer> found;
    for (int quality = 0; quality <= 100; ++quality) {
        const std::vector<std::uint8_t> file = EncodePicture(picture, {format, quality});
        const double ssim = Ssim(picture, DecodePicture(format.codec, file.data(), file.size()));
        if (target.ssim && ssim >= *target.ssim) return Answer{file.size(), ssim};
        if (target.bytes && file.size() <= *target.bytes) found = Answer{file.size(), ssim};
    }
    return found;
}

// auto's formats, AVIF at its fastest (the choice does not depend on the efforts).
std::vector<PictureFormat> Formats() {
    std::vector<PictureFormat> formats = AutoFormats(false, 120, 90);
    for (PictureFormat& format : formats)
        format.avif_speed = 10;
    return formats;
}

std::vector<QualityCurve> Curves(const Bitmap& picture) {
    std::vector<QualityCurve> curves;
    for (const PictureFormat& format : Formats())
        curves.emplace_back(picture, format);
    return curves;
}

// For an SSIM, the format whose exact answer takes the fewest bytes; for a budget, the one whose
// answer comes closest: against every format's answer found by trying every quality, on pictures
// where different formats win.
TEST(PickFormat, TheSmallestFileForAnSsimAndTheClosestForABudget) {
    const struct {
        const char* name;
        Bitmap picture;
        QualityTarget target;
    } cases[] = {
        {"flat, 0.95", Bitmap(120, 90), {0.95, std::nullopt}},
        {"page, 0.95", Page(120, 90, 30), {0.95, std::nullopt}},
        {"page with a photo, 0.98", Page(120, 90, 60), {0.98, std::nullopt}},
        {"large page, 0.98", Page(240, 180, 30), {0.98, std::nullopt}},
        {"page, 1500 bytes", Page(120, 90, 30), {std::nullopt, 1500}},
        {"page with a photo, 2500 bytes", Page(120, 90, 60), {std::nullopt, 2500}},
        {"page, bytes for any quality", Page(120, 90, 30), {std::nullopt, 1000000}},
    };
    std::set<Codec> winners;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<QualityCurve> curves = Curves(c.picture);
        const std::optional<FormatPick> pick = PickFormat(curves, c.target);
        ASSERT_TRUE(pick);
        const QualityFigures& figures = curves[pick->curve].Figures(pick->quality);
        const std::size_t bytes = curves[pick->curve].Bytes(pick->quality);
        winners.insert(curves[pick->curve].Format().codec);
        if (c.target.ssim) {
            EXPECT_GE(figures.ssim, *c.target.ssim);
        }
        if (c.target.bytes) {
            EXPECT_LE(bytes, *c.target.bytes);
        }
        for (const PictureFormat& format : Formats()) {
            SCOPED_TRACE(CodecName(format.codec));
            const std::optional<Answer> other = Exhaustive(c.picture, format, c.target);
            if (!other) continue;
            if (c.target.ssim) {
                EXPECT_LE(bytes, other->bytes);
            } else {
                EXPECT_GE(figures.ssim, other->ssim);
            }
        }
    }
    // The cases are worth their names: more than one format wins.
    EXPECT_GT(winners.size(), 1u);
}

TEST(PickFormat, NoneWhenNoFormatMeetsTheTargetAndErrorsComeThrough) {
    std::vector<QualityCurve> curves = Curves(Page(48, 36, 50));
    EXPECT_FALSE(PickFormat(curves, {1.5, std::nullopt}));
    EXPECT_FALSE(PickFormat(curves, {std::nullopt, 10}));
    // An empty picture has no SSIM: the curves' error reaches the caller.
    std::vector<QualityCurve> empty = Curves(Bitmap());
    EXPECT_THROW(PickFormat(empty, {0.9, std::nullopt}), std::invalid_argument);
}

} // namespace
} // namespace snapvane
