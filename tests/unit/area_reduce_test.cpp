#include "image/area_reduce.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace snapvane {
namespace {

// The exact mean of a destination pixel's channels, worked out directly: every source pixel under
// it counts by the area of the overlap, in doubles, and the sum is divided by the destination
// pixel's area (measured in source pixels).
std::array<double, 3> ReferenceMean(const Bitmap& src, int dw, int dh, int x, int y) {
    const double sx = static_cast<double>(src.Width()) / dw;
    const double sy = static_cast<double>(src.Height()) / dh;
    const double x0 = x * sx, x1 = (x + 1) * sx, y0 = y * sy, y1 = (y + 1) * sy;
    std::array<double, 3> sum = {0, 0, 0};
    for (int j = static_cast<int>(y0); j < src.Height() && j < y1; ++j) {
        const double h = std::min(j + 1.0, y1) - std::max(double(j), y0);
        for (int i = static_cast<int>(x0); i < src.Width() && i < x1; ++i) {
            const double w = std::min(i + 1.0, x1) - std::max(double(i), x0);
            for (int c = 0; c < 3; ++c)
                sum[c] += w * h * src.Pixel(i, j)[c];
        }
    }
    for (double& v : sum)
        v /= sx * sy;
    return sum;
}

// Each result must be the reference mean rounded to nearest: within 0.5 of it (a hair more for
// the doubles' error), so within 1 of the rounded reference.
void ExpectMatchesReference(const Bitmap& src, const Bitmap& dst) {
    int bad = 0;
    for (int y = 0; y < dst.Height(); ++y)
        for (int x = 0; x < dst.Width(); ++x) {
            const std::array<double, 3> mean = ReferenceMean(src, dst.Width(), dst.Height(), x, y);
            for (int c = 0; c < 3; ++c) {
                const int got = dst.Pixel(x, y)[c];
                if (std::abs(got - mean[c]) > 0.5 + 1e-6 && ++bad <= 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": got "
                                  << got << ", exact mean " << mean[c];
            }
        }
    EXPECT_EQ(bad, 0);
    for (int y = 0; y < dst.Height(); ++y)
        for (int k = 3 * dst.Width(); k < dst.RowSize(); ++k)
            ASSERT_EQ(dst.Row(y)[k], 0);
}

std::uint32_t Hash(std::uint32_t v) {
    v ^= v >> 16;
    v *= 0x7feb352dU;
    v ^= v >> 15;
    v *= 0x846ca68bU;
    v ^= v >> 16;
    return v;
}

struct Pattern {
    const char* name;
    std::uint8_t (*value)(int x, int y, int c, int width, int height);
};

const Pattern kPatterns[] = {
    {"solid",
     [](int, int, int c, int, int) {
         return std::uint8_t(c == 0 ? 12 : c == 1 ? 200 : 77);
     }},
    // 3-pixel black and white columns: their edges fall inside destination pixels.
    {"columns", [](int x, int, int, int, int) { return std::uint8_t(x / 3 % 2 ? 255 : 0); }},
    // 2-pixel rows, a different colour per channel.
    {"rows", [](int, int y, int c, int,
                int) { return std::uint8_t(y / 2 % 2 ? 40 * c + 30 : 250 - 60 * c); }},
    {"checkerboard",
     [](int x, int y, int c, int, int) { return std::uint8_t((x + y + c) % 2 ? 255 : 0); }},
    {"noise",
     [](int x, int y, int c, int, int) {
         return std::uint8_t(Hash(std::uint32_t(x) * 73856093u ^ std::uint32_t(y) * 19349663u ^
                                  std::uint32_t(c) * 83492791u));
     }},
    {"gradient",
     [](int x, int y, int c, int w, int h) {
         return std::uint8_t(c == 0   ? x * 255 / std::max(w - 1, 1)
                             : c == 1 ? y * 255 / std::max(h - 1, 1)
                                      : 255 - (x + y) % 256);
     }},
};

Bitmap MakeSource(const Pattern& p, int width, int height) {
    Bitmap b(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            b.SetPixel(x, y, p.value(x, y, 0, width, height), p.value(x, y, 1, width, height),
                       p.value(x, y, 2, width, height));
    return b;
}

struct SizeCase {
    int sw, sh, dw, dh;
};

std::string SizeName(const testing::TestParamInfo<SizeCase>& info) {
    const SizeCase& s = info.param;
    return std::to_string(s.sw) + "x" + std::to_string(s.sh) + "_to_" + std::to_string(s.dw) + "x" +
           std::to_string(s.dh);
}

class AreaReduceSizes : public testing::TestWithParam<SizeCase> {};

TEST_P(AreaReduceSizes, MatchesDirectAreaAverage) {
    const SizeCase s = GetParam();
    for (const Pattern& p : kPatterns) {
        SCOPED_TRACE(p.name);
        const Bitmap src = MakeSource(p, s.sw, s.sh);
        Bitmap dst(s.dw, s.dh);
        dst.Fill(1, 2, 3); // every pixel must be overwritten
        AreaReduce(src, dst);
        ExpectMatchesReference(src, dst);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, AreaReduceSizes,
    testing::Values(SizeCase{640, 480, 120, 90}, // the thumbnail: 5 1/3 source pixels each way
                    SizeCase{7, 5, 3, 2}, SizeCase{5, 5, 2, 2}, SizeCase{9, 7, 9, 7},
                    SizeCase{3, 2, 7, 5},      // larger destination
                    SizeCase{100, 60, 30, 45}, // shrink one way, grow the other
                    SizeCase{1, 1, 1, 1}, SizeCase{1, 1, 5, 3}, SizeCase{5, 3, 1, 1},
                    SizeCase{13, 1, 4, 1}, SizeCase{1, 13, 1, 4}, SizeCase{257, 3, 2, 2},
                    SizeCase{2, 300, 3, 1}), // tall column: wider sums
    SizeName);

// Sizes where the sums outgrow 16 bits (a tall column) and 32 bits (over 2^24 source pixels under
// one destination pixel); all white gives the largest sums.
TEST(AreaReduceTest, LargeSourcesDoNotOverflow) {
    const SizeCase cases[] = {{1, 70000, 1, 3}, {4501, 4001, 2, 3}};
    for (const SizeCase& s : cases) {
        SCOPED_TRACE(SizeName({s, 0}));
        const Bitmap sources[] = {Bitmap(s.sw, s.sh), MakeSource(kPatterns[1], s.sw, s.sh),
                                  MakeSource(kPatterns[4], s.sw, s.sh)};
        for (const Bitmap& src : sources) {
            Bitmap dst(s.dw, s.dh);
            AreaReduce(src, dst);
            ExpectMatchesReference(src, dst);
        }
    }
}

TEST(AreaReduceTest, WhiteStaysWhiteAtAnySize) {
    for (int sw : {1, 2, 3, 7, 640})
        for (int dw : {1, 2, 5, 120, 641}) {
            const Bitmap src(sw, 3);
            Bitmap dst(dw, 2);
            dst.Fill(0, 0, 0);
            AreaReduce(src, dst);
            EXPECT_TRUE(dst == Bitmap(dw, 2)) << sw << " -> " << dw;
        }
}

TEST(AreaReduceTest, EmptyDestinationIsLeftAlone) {
    const Bitmap src(4, 4);
    for (Bitmap dst : {Bitmap(), Bitmap(0, 3), Bitmap(3, 0)}) {
        const Bitmap before = dst;
        AreaReduce(src, dst);
        EXPECT_TRUE(dst == before);
    }
    Bitmap dst;
    EXPECT_NO_THROW(AreaReduce(Bitmap(), dst));
}

TEST(AreaReduceTest, EmptySourceThrows) {
    for (const Bitmap& src : {Bitmap(), Bitmap(0, 5), Bitmap(5, 0)}) {
        Bitmap dst(2, 2);
        EXPECT_THROW(AreaReduce(src, dst), std::invalid_argument);
    }
}

} // namespace
} // namespace snapvane
