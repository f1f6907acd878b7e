#include "app/artwork.h"

#include <cairomm/context.h>
#include <cairomm/surface.h>
#include <gdkmm/general.h>

namespace snapvane {
namespace {

Glib::RefPtr<Gdk::Pixbuf> ToPixbuf(const Cairo::RefPtr<Cairo::ImageSurface>& surface) {
    return Gdk::Pixbuf::create(Cairo::RefPtr<Cairo::Surface>(surface), 0, 0, surface->get_width(),
                               surface->get_height());
}

// The arrow on a 16 x 16 grid: a shaft three pixels wide over a head nine pixels wide.
void ArrowPath(const Cairo::RefPtr<Cairo::Context>& cr, double dx, double dy) {
    cr->move_to(dx + 7, dy + 2);
    cr->line_to(dx + 10, dy + 2);
    cr->line_to(dx + 10, dy + 8);
    cr->line_to(dx + 13, dy + 8);
    cr->line_to(dx + 8.5, dy + 13.5);
    cr->line_to(dx + 4, dy + 8);
    cr->line_to(dx + 7, dy + 8);
    cr->close_path();
}

} // namespace

Glib::RefPtr<Gdk::Pixbuf> ArrowGlyph(bool enabled) {
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 16, 16);
    auto cr = Cairo::Context::create(surface);
    cr->set_antialias(Cairo::ANTIALIAS_NONE);
    if (enabled) {
        cr->set_source_rgb(0, 0, 0);
        ArrowPath(cr, 0, 0);
        cr->fill();
    } else {
        cr->set_source_rgb(1, 1, 1);
        ArrowPath(cr, 1, 1);
        cr->fill();
        cr->set_source_rgb(0.5, 0.5, 0.5);
        ArrowPath(cr, 0, 0);
        cr->fill();
    }
    return ToPixbuf(surface);
}

Glib::RefPtr<Gdk::Pixbuf> ProgramIcon(int size) {
    return ToPixbuf(DrawProgramIcon(size));
}

Cairo::RefPtr<Cairo::ImageSurface> DrawProgramIcon(int size) {
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, size, size);
    auto cr = Cairo::Context::create(surface);
    cr->scale(size / 36.0, size / 36.0);

    // The disc: deep blue at the rim, lighter towards the upper left.
    auto disc = Cairo::RadialGradient::create(13, 11, 2, 18, 18, 17);
    disc->add_color_stop_rgb(0, 0.55, 0.75, 1.0);
    disc->add_color_stop_rgb(0.6, 0.1, 0.35, 0.85);
    disc->add_color_stop_rgb(1, 0.02, 0.15, 0.5);
    cr->arc(18, 18, 17, 0, 2 * G_PI);
    cr->set_source(disc);
    cr->fill();

    // Two pictures, the grey one lying over the light-blue one.
    auto picture = [&](double x, double y, double r, double g, double b) {
        cr->rectangle(x, y, 14, 11);
        cr->set_source_rgb(1, 1, 1);
        cr->fill();
        cr->rectangle(x + 1.5, y + 1.5, 11, 8);
        cr->set_source_rgb(r, g, b);
        cr->fill();
    };
    picture(6, 8, 0.6, 0.82, 1.0);
    picture(15, 17, 0.62, 0.62, 0.65);

    // The gloss: a soft white sheen over the upper half, kept within the disc.
    auto gloss = Cairo::LinearGradient::create(0, 1, 0, 18);
    gloss->add_color_stop_rgba(0, 1, 1, 1, 0.55);
    gloss->add_color_stop_rgba(1, 1, 1, 1, 0.0);
    cr->save();
    cr->arc(18, 18, 17, 0, 2 * G_PI);
    cr->clip();
    cr->save();
    cr->scale(1, 0.55);
    cr->arc(18, 16, 15, 0, 2 * G_PI);
    cr->restore(); // the sheen's outline stays, squeezed; the clip stays too
    cr->set_source(gloss);
    cr->fill();
    cr->restore();
    surface->flush();
    return surface;
}

} // namespace snapvane
