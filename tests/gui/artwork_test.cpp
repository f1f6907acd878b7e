#include "app/artwork.h"

#include <gtest/gtest.h>

#include <cmath>

namespace snapvane {
namespace {

// Opaque pixels of one row of a pixbuf: how many, and their darkest channel value.
std::pair<int, int> OpaqueRun(const Glib::RefPtr<Gdk::Pixbuf>& image, int y) {
    int count = 0, darkest = 255;
    const guint8* row = image->get_pixels() + y * image->get_rowstride();
    for (int x = 0; x < image->get_width(); ++x) {
        const guint8* p = row + x * image->get_n_channels();
        if (p[3] == 0) continue;
        ++count;
        darkest = std::min<int>(darkest, std::min({p[0], p[1], p[2]}));
    }
    return {count, darkest};
}

TEST(Artwork, TheArrowHasAThreePixelShaftOverANinePixelHead) {
    const auto arrow = ArrowGlyph(true);
    ASSERT_EQ(arrow->get_width(), 16);
    ASSERT_EQ(arrow->get_height(), 16);
    ASSERT_TRUE(arrow->get_has_alpha());
    EXPECT_EQ(OpaqueRun(arrow, 0).first, 0); // transparent around it
    EXPECT_EQ(OpaqueRun(arrow, 4), std::make_pair(3, 0));
    EXPECT_EQ(OpaqueRun(arrow, 8), std::make_pair(9, 0));
    int widest = 0;
    for (int y = 0; y < 16; ++y)
        widest = std::max(widest, OpaqueRun(arrow, y).first);
    EXPECT_EQ(widest, 9);
    // Disabled: the same arrow in grey with a white edge, no black.
    const auto grey = ArrowGlyph(false);
    for (int y = 0; y < 16; ++y)
        EXPECT_GT(OpaqueRun(grey, y).second, 100) << y;
}

TEST(Artwork, TheIconIsABlueDiscAtItsDesignedSize) {
    const auto icon = ProgramIcon();
    ASSERT_EQ(icon->get_width(), 36);
    ASSERT_EQ(icon->get_height(), 36);
    const guint8* corner = icon->get_pixels();
    EXPECT_EQ(corner[3], 0); // outside the disc
    const guint8* rim = icon->get_pixels() + 30 * icon->get_rowstride() + 8 * 4;
    EXPECT_GT(rim[2], rim[0] + 60); // blue well above red
}

// Nothing of the icon, its glossy sheen included, lies outside its disc.
TEST(Artwork, TheIconStaysWithinItsDisc) {
    for (int size : {16, 36, 256}) {
        const auto surface = DrawProgramIcon(size);
        const double scale = size / 36.0, centre = 18 * scale, radius = 17 * scale;
        int outside = 0, inside = 0;
        for (int y = 0; y < size; ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(surface->get_data() +
                                                                     y * surface->get_stride());
            for (int x = 0; x < size; ++x) {
                const double distance = std::hypot(x + 0.5 - centre, y + 0.5 - centre);
                const int alpha = row[x] >> 24;
                if (distance > radius + 0.75) outside += alpha != 0;
                if (distance < radius - 0.75) inside += alpha == 255;
            }
        }
        EXPECT_EQ(outside, 0) << size;
        EXPECT_GT(inside, size * size / 2) << size; // and the disc itself is solid
    }
}

} // namespace
} // namespace snapvane
