// The copy of the engine's pictures, checked against cairo's own drawing of the same surface over
// white. Needs cairo only: no WebKit, no display.
#include "browser/pixel_copy.h"
#include "image/cpu_features.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace snapvane {
namespace {

// An image surface of the format, with pixels from the generator: ARGB32 premultiplied (each
// colour at most the alpha), or RGB24 with a fourth byte that means nothing.
cairo_surface_t* NoiseSurface(cairo_format_t format, int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    cairo_surface_t* surface = cairo_image_surface_create(format, width, height);
    const int stride = cairo_image_surface_get_stride(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
        for (int x = 0; x < width; ++x) {
            // Alpha 0 and 255 often, anything between otherwise.
            const std::uint32_t pick = random() % 4;
            const std::uint32_t alpha = pick == 0 ? 0 : pick == 1 ? 255 : random() % 256;
            std::uint32_t pixel = (format == CAIRO_FORMAT_RGB24 ? random() % 256 : alpha) << 24;
            for (int shift : {0, 8, 16}) {
                const std::uint32_t most = format == CAIRO_FORMAT_RGB24 ? 255 : alpha;
                pixel |= (most ? random() % (most + 1) : 0) << shift;
            }
            row[x] = pixel;
        }
    }
    cairo_surface_mark_dirty(surface);
    return surface;
}

// What cairo makes of surface painted over white at its place: blue, green, red per pixel.
std::vector<std::uint8_t> CairoOnWhite(cairo_surface_t* surface) {
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    cairo_surface_t* canvas = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(canvas);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(canvas);
    std::vector<std::uint8_t> out;
    const int stride = cairo_image_surface_get_stride(canvas);
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(
            cairo_image_surface_get_data(canvas) + y * stride);
        for (int x = 0; x < width; ++x)
            out.insert(out.end(),
                       {static_cast<std::uint8_t>(row[x]), static_cast<std::uint8_t>(row[x] >> 8),
                        static_cast<std::uint8_t>(row[x] >> 16)});
    }
    cairo_surface_destroy(canvas);
    return out;
}

std::string Format(cairo_format_t format) {
    return format == CAIRO_FORMAT_RGB24 ? "RGB24" : "ARGB32";
}

using RowCopy = std::function<void(const std::uint32_t*, std::uint8_t*, int, bool)>;

std::vector<std::pair<std::string, RowCopy>> RowCopies() {
    std::vector<std::pair<std::string, RowCopy>> copies = {{"plain", CopyRowOnWhite}};
#if defined(__x86_64__) || defined(__i386__)
    if (HasSsse3()) copies.push_back({"SSSE3", CopyRowOnWhiteSsse3});
#endif
    return copies;
}

// Every length from one pixel to a few steps of four, so that each way a row can end is met; the
// bytes after the row are left alone.
TEST(PixelCopy, EachRowCopyGivesWhatCairoDrawsOnWhite) {
    for (const auto& [name, copy] : RowCopies()) {
        for (const cairo_format_t format : {CAIRO_FORMAT_ARGB32, CAIRO_FORMAT_RGB24}) {
            for (int count = 1; count <= 21; ++count) {
                SCOPED_TRACE(name + " " + Format(format) + " " + std::to_string(count) + " pixels");
                cairo_surface_t* surface = NoiseSurface(format, count, 1, count);
                const auto* row =
                    reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surface));
                std::vector<std::uint8_t> out(3 * count + 16, 0xa5);
                copy(row, out.data(), count, format == CAIRO_FORMAT_RGB24);
                const std::vector<std::uint8_t> expected = CairoOnWhite(surface);
                EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 3 * count),
                          expected);
                EXPECT_EQ(std::vector<std::uint8_t>(out.begin() + 3 * count, out.end()),
                          std::vector<std::uint8_t>(16, 0xa5));
                cairo_surface_destroy(surface);
            }
        }
    }
}

// A picture of the bounds' size goes in at their place; what of it lies outside the bitmap is
// left out, and the bitmap outside the bounds keeps its pixels.
TEST(PixelCopy, APictureGoesIntoItsBoundsAndNoFurther) {
    constexpr int kWidth = 37, kHeight = 23;
    for (const cairo_format_t format : {CAIRO_FORMAT_ARGB32, CAIRO_FORMAT_RGB24}) {
        cairo_surface_t* surface = NoiseSurface(format, kWidth, kHeight, 7);
        const std::vector<std::uint8_t> drawn = CairoOnWhite(surface);
        for (const auto& [left, top] :
             std::vector<std::pair<int, int>>{{0, 0}, {3, 2}, {-5, -4}, {20, 10}, {-40, 0}}) {
            SCOPED_TRACE(Format(format) + " at " + std::to_string(left) + "," +
                         std::to_string(top));
            Bitmap target(30, 20);
            target.Fill(1, 2, 3);
            ASSERT_TRUE(PaintOnWhite(surface, target, {left, top, left + kWidth, top + kHeight}));
            int mismatches = 0;
            for (int y = 0; y < target.Height(); ++y) {
                for (int x = 0; x < target.Width(); ++x) {
                    const int sx = x - left, sy = y - top;
                    const bool inside = sx >= 0 && sx < kWidth && sy >= 0 && sy < kHeight;
                    const std::uint8_t* want = inside ? &drawn[3 * (sy * kWidth + sx)] : nullptr;
                    const std::uint8_t outside[3] = {1, 2, 3};
                    if (std::memcmp(target.Pixel(x, y), inside ? want : outside, 3) != 0)
                        ++mismatches;
                }
            }
            EXPECT_EQ(mismatches, 0);
        }
        cairo_surface_destroy(surface);
    }
}

// A picture of a display of double density is scaled into the bounds; a flat colour stays that
// colour, on white where it lets white through.
TEST(PixelCopy, APictureOfDoubleDensityIsScaledIntoItsBounds) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 80, 60);
    cairo_surface_set_device_scale(surface, 2, 2);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgba(cr, 0.2, 0.4, 0.8, 0.5); // premultiplied: 26, 51, 102 at alpha 128
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const std::vector<std::uint8_t> one = CairoOnWhite(surface);
    Bitmap target(40, 30);
    ASSERT_TRUE(PaintOnWhite(surface, target, {0, 0, 40, 30}));
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(std::memcmp(target.Pixel(x, y), one.data(), 3), 0) << x << "," << y;
    EXPECT_NEAR(one[2], 255 * (0.2 * 0.5 + 0.5), 1.5); // red: half of 0.2 over half of white
    cairo_surface_destroy(surface);
}

TEST(PixelCopy, ASurfaceWithoutPixelsPaintsNothing) {
    cairo_surface_t* empty = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 0, 0);
    Bitmap target(4, 4);
    target.Fill(9, 9, 9);
    EXPECT_FALSE(PaintOnWhite(empty, target, {0, 0, 4, 4}));
    EXPECT_EQ(target.Pixel(2, 2)[0], 9);
    cairo_surface_destroy(empty);
}

} // namespace
} // namespace snapvane
