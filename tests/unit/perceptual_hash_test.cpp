// The perceptual hash against a second, direct reckoning of it and against hashes worked out by
// hand; the grouping of pages by look.
#include "image/area_reduce.h"
#include "image/perceptual_hash.h"
#include "rules/look_groups.h"
#include "tests/unit/noise_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

namespace snapvane {
namespace {

// The hash reckoned straight from its definition: every one of the 64 coefficients summed over the
// whole 32 x 32 picture at once, cos(pi (2x + 1) u / 64) cos(pi (2y + 1) v / 64), and the median
// taken from the middle of the sorted coefficients.
std::uint64_t DirectHash(const Bitmap& picture) {
    Bitmap small(32, 32);
    AreaReduce(picture, small);
    std::vector<double> coefficients;
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) {
            double sum = 0;
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 32; ++x) {
                    const std::uint8_t* p = small.Pixel(x, y);
                    sum += (0.299 * p[2] + 0.587 * p[1] + 0.114 * p[0]) *
                           std::cos(std::numbers::pi * (2 * x + 1) * u / 64) *
                           std::cos(std::numbers::pi * (2 * y + 1) * v / 64);
                }
            coefficients.push_back(sum);
        }
    std::vector<double> sorted = coefficients;
    std::sort(sorted.begin(), sorted.end());
    const double median = (sorted[31] + sorted[32]) / 2;
    std::uint64_t hash = 0;
    for (int i = 0; i < 64; ++i)
        if (coefficients[i] > median + 1e-6) hash |= std::uint64_t{1} << (63 - i);
    return hash;
}

Bitmap Drawn(int width, int height, const std::function<int(int x, int y)>& grey) {
    Bitmap picture(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto level = static_cast<std::uint8_t>(grey(x, y));
            picture.SetPixel(x, y, level, level, level);
        }
    return picture;
}

TEST(PerceptualHashTest, IsTheDirectReckoningOfItsDefinition) {
    const struct {
        const char* name;
        Bitmap picture;
    } cases[] = {
        {"noise 120x90", test::NoisePicture(120, 90, 1)},
        {"noise 480x360", test::NoisePicture(480, 360, 2)},
        {"noise 33x7", test::NoisePicture(33, 7, 3)},
        {"diagonal", Drawn(120, 90, [](int x, int y) { return (x + 2 * y) % 256; })},
        {"rings", Drawn(120, 90,
                        [](int x, int y) {
                            return static_cast<int>(127 +
                                                    127 * std::sin(std::hypot(x - 50, y - 40) / 6));
                        })},
        {"blocks", Drawn(120, 90, [](int x, int y) { return (x / 30 + y / 30) % 2 ? 40 : 220; })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint64_t hash = PerceptualHash(c.picture);
        EXPECT_EQ(hash, DirectHash(c.picture)) << std::hex << hash;
    }
}

// Pictures whose coefficients are known exactly: a flat picture has only its mean; a picture in two
// halves has, along the split, only the odd frequencies, of alternating signs (1: -, 3: +, 5: -,
// 7: + when the first half is the darker), and every other coefficient 0, which is the median.
TEST(PerceptualHashTest, HashesWorkedOutByHand) {
    const struct {
        const char* name;
        Bitmap picture;
        std::uint64_t hash;
    } cases[] = {
        {"white", Drawn(120, 90, [](int, int) { return 255; }), 0x8000000000000000},
        {"dark grey", Drawn(120, 90, [](int, int) { return 30; }), 0x8000000000000000},
        // The mean (bit 63) and horizontal frequencies 3 and 7 (bits 60 and 56).
        {"dark left half", Drawn(120, 90, [](int x, int) { return x < 60 ? 20 : 200; }),
         0x9100000000000000},
        // Frequencies 1 and 5 (bits 62 and 58).
        {"dark right half", Drawn(120, 90, [](int x, int) { return x < 60 ? 200 : 20; }),
         0xc400000000000000},
        // Vertical frequencies 3 and 7: bits 63 - 24 and 63 - 56.
        {"dark top half", Drawn(120, 90, [](int, int y) { return y < 45 ? 20 : 200; }),
         0x8000008000000080},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PerceptualHash(c.picture), c.hash) << std::hex << PerceptualHash(c.picture);
    }
    EXPECT_THROW(PerceptualHash(Bitmap()), std::invalid_argument);
}

// What the hash is for: a page a little changed stays near, another layout is far.
TEST(PerceptualHashTest, LookAlikesAreNearAndOthersFar) {
    // A header, a side bar, a picture and lines of text.
    const auto layout = [](int x, int y) {
        if (y < 14) return 50;
        if (x < 28) return 200;
        if (x >= 40 && x < 82 && y >= 22 && y < 56) return 120;
        if (x >= 36 && x < 112 && y >= 62 && y % 8 < 2) return 90;
        return 245;
    };
    const std::uint64_t page = PerceptualHash(Drawn(120, 90, layout));
    const struct {
        const char* name;
        std::function<int(int, int)> grey;
        bool near;
    } cases[] = {
        {"a line of text shorter, all a little lighter",
         [&](int x, int y) {
             return std::min(255, (y >= 70 && y < 72 && x >= 90 ? 245 : layout(x, y)) + 6);
         },
         true},
        {"another picture",
         [&](int x, int y) { return x >= 40 && x < 82 && y >= 22 && y < 56 ? 140 : layout(x, y); },
         true},
        {"the layout mirrored", [&](int x, int y) { return layout(119 - x, y); }, false},
        {"two columns", [](int x, int) { return x < 40 ? 30 : 240; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int distance = HammingDistance(page, PerceptualHash(Drawn(120, 90, c.grey)));
        if (c.near)
            EXPECT_LE(distance, kSameLookDistance);
        else
            EXPECT_GT(distance, kSameLookDistance);
    }
}

TEST(LookGroupsTest, APageJoinsTheFirstGroupWithinReachOfItsFirstPage) {
    EXPECT_EQ(HammingDistance(0, ~std::uint64_t{0}), 64);
    EXPECT_EQ(HammingDistance(0xf0, 0x0f), 8);
    const std::uint64_t a = 0;
    const std::uint64_t ten = 0x3ff, eleven = 0x7ff; // a's distances: 10, 11
    const std::uint64_t b = ~std::uint64_t{0};
    // d is 12 from a; near_both 6 from each.
    const std::uint64_t d = 0xfff, near_both = 0x3f;
    using Groups = std::vector<std::optional<std::size_t>>;
    const struct {
        const char* name;
        std::vector<std::optional<std::uint64_t>> hashes;
        Groups groups;
    } cases[] = {
        {"none", {}, {}},
        {"ten is near, eleven is not", {a, ten, eleven}, {0, 0, 1}},
        {"a group stays with its first page's hash", {a, 0xff, 0xffff}, {0, 0, 1}},
        {"the first group within reach", {a, d, near_both, b, a}, {0, 1, 0, 2, 0}},
        {"the first, whichever it is", {d, a, near_both}, {0, 1, 0}},
        {"a page without a thumbnail is in none",
         {std::nullopt, b, std::nullopt, a},
         {std::nullopt, 0, std::nullopt, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LookGroups(c.hashes), c.groups);
    }
}

} // namespace
} // namespace snapvane
