/*
 * Keeps a picture beside a Cairo surface converted from it: SetPicture fills the surface, and
 * on_draw paints from that alone, or paints nothing after an empty picture.
 */
#include "app/image_view.h"

#include <atkmm/object.h>

namespace snapvane {

TImage::TImage() {
    add_events(Gdk::BUTTON_PRESS_MASK);
    get_accessible()->set_role(Atk::ROLE_IMAGE); // a picture to a screen reader, not a canvas
}

void TImage::SetPicture(const Bitmap& picture) {
    picture_ = picture;
    if (picture_.Empty()) {
        surface_ = {};
    } else {
        // One surface serves as long as the pictures keep their size.
        if (!surface_ || surface_->get_width() != picture_.Width() ||
            surface_->get_height() != picture_.Height())
            surface_ = Cairo::ImageSurface::create(Cairo::FORMAT_RGB24, picture_.Width(),
                                                   picture_.Height());
        else
            surface_->flush();
        // Cairo wants a flush before its pixels are written directly and mark_dirty afterwards, or
        // it may draw stale contents.
        unsigned char* data = surface_->get_data();
        const int stride = surface_->get_stride();
        for (int y = 0; y < picture_.Height(); ++y) {
            const std::uint8_t* source = picture_.Row(y);
            auto* target = reinterpret_cast<std::uint32_t*>(data + y * stride);
            // Three source bytes become one pixel with the first in the lowest bits, where this
            // format has blue: 10, 20, 30 gives 0x1E140A.
            for (int x = 0; x < picture_.Width(); ++x, source += 3)
                target[x] = source[0] | (source[1] << 8) | (source[2] << 16);
        }
        surface_->mark_dirty();
    }
    queue_draw();
}

bool TImage::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    if (surface_) {
        // Pixels stay square blocks wherever the display scales the picture up.
        auto pattern = Cairo::SurfacePattern::create(surface_);
        pattern->set_filter(Cairo::FILTER_NEAREST);
        cr->set_source(pattern);
        cr->paint();
    }
    return true;
}

bool TImage::on_button_press_event(GdkEventButton* event) {
    // GTK sends the single presses of a double click as well; those go on to the base class.
    if (event->type == GDK_2BUTTON_PRESS && event->button == 1) {
        OnDblClick.emit();
        return true;
    }
    return Gtk::DrawingArea::on_button_press_event(event);
}

} // namespace snapvane
