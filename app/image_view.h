#pragma once

#include "image/bitmap.h"

#include <cairomm/surface.h>
#include <gtkmm/drawingarea.h>
#include <sigc++/signal.h>

namespace snapvane {

// Shows a picture at its natural size from the top-left corner.
class TImage : public Gtk::DrawingArea {
public:
    TImage();

    void SetPicture(const Bitmap& picture);
    const Bitmap& Picture() const { return picture_; }

    // A double click with the first button on the picture.
    sigc::signal<void()> OnDblClick;

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
    bool on_button_press_event(GdkEventButton* event) override;

private:
    Bitmap picture_;
    Cairo::RefPtr<Cairo::ImageSurface> surface_;
};

} // namespace snapvane
