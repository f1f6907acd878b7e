// The perceptual hash against the exact values of its blocks (ExactBlockValues) and against hashes
// worked out by hand; the grouping of pages by look.
#include "image/perceptual_hash.h"
#include "rules/look_groups.h"
#include "tests/unit/direct_phash.h"
#include "tests/unit/noise_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <vector>

namespace snapvane {
namespace {

Bitmap Drawn(int width, int height, const std::function<int(int x, int y)>& grey) {
    Bitmap picture(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto level = static_cast<std::uint8_t>(grey(x, y));
            picture.SetPixel(x, y, level, level, level);
        }
    return picture;
}

// Each bit against the block's exact value, reckoned here without rounding: where a block is
// clearly above or below its band's median, the bit must say so.
TEST(PerceptualHashTest, EachBitSaysWhetherItsBlockIsAboveItsBandsMedian) {
    const struct {
        const char* name;
        Bitmap picture;
    } cases[] = {
        {"diagonal", Drawn(120, 90, [](int x, int y) { return (x + 2 * y) % 256; })},
        {"rings", Drawn(120, 90,
                        [](int x, int y) {
                            return static_cast<int>(127 +
                                                    127 * std::sin(std::hypot(x - 50, y - 40) / 6));
                        })},
        {"blocks", Drawn(120, 90, [](int x, int y) { return (x / 30 + y / 25) % 2 ? 40 : 220; })},
        {"a larger picture", Drawn(480, 360, [](int x, int y) { return (x * y / 300) % 256; })},
        {"lower than 8", Drawn(33, 7, [](int x, int y) { return x * 7 + y * 3; })},
        {"colours", test::NoisePicture(16, 16, 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test::HashCheck check = test::CheckBlockHash(PerceptualHash(c.picture), c.picture);
        EXPECT_EQ(check.wrong, 0);
        EXPECT_GE(check.clear, 48);
    }
}

// Pictures whose blocks are known: in a flat picture every block is at its band's median, a bit
// only when the picture is light; in one in two halves, the light half's blocks.
TEST(PerceptualHashTest, HashesWorkedOutByHand) {
    const struct {
        const char* name;
        Bitmap picture;
        std::uint64_t hash;
    } cases[] = {
        {"white", Drawn(120, 90, [](int, int) { return 255; }), 0xffffffffffffffff},
        {"light grey", Drawn(120, 90, [](int, int) { return 128; }), 0xffffffffffffffff},
        {"grey, just not light", Drawn(120, 90, [](int, int) { return 127; }), 0},
        {"dark grey", Drawn(120, 90, [](int, int) { return 30; }), 0},
        {"dark left half", Drawn(120, 90, [](int x, int) { return x < 60 ? 20 : 200; }),
         0x0f0f0f0f0f0f0f0f},
        {"dark right half", Drawn(120, 90, [](int x, int) { return x < 60 ? 200 : 20; }),
         0xf0f0f0f0f0f0f0f0},
        {"dark top half", Drawn(120, 90, [](int, int y) { return y < 45 ? 20 : 200; }),
         0x00000000ffffffff},
        {"a light corner", Drawn(120, 90, [](int x, int y) { return x < 15 && y < 11 ? 250 : 10; }),
         0x8000000000000000},
        {"a light last block",
         Drawn(64, 64, [](int x, int y) { return x >= 56 && y >= 56 ? 99 : 98; }),
         0x0000000000000001},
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
        {"a light card on a dark page",
         [](int x, int y) { return x >= 35 && x < 85 && y >= 20 && y < 70 ? 250 : 30; }, false},
        {"two columns", [](int x, int) { return x < 40 ? 30 : 240; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int distance = HammingDistance(page, PerceptualHash(Drawn(120, 90, c.grey)));
        if (c.near) {
            EXPECT_LE(distance, kSameLookDistance);
        } else {
            EXPECT_GT(distance, kSameLookDistance);
        }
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
