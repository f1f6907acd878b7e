#pragma once

#include "app/form_layout.h"

#include <cairomm/context.h>
#include <gtkmm/drawingarea.h>

namespace snapvane {

enum class BevelStyle { Raised, Lowered };

// Draws a one-pixel 3-D edge just inside the rectangle (x, y, width, height).
void DrawBevel(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double width,
               double height, BevelStyle style);

// A beveled strip: the background behind a row or column of controls.
class TSplitter : public Gtk::DrawingArea {
protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
};

// A sunken frame around a picture.
class TBevel : public Gtk::DrawingArea {
protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
};

// A raised panel with a sunken inner edge: two pixels of border around its client area.
class TPanel : public FormLayout {
public:
    TPanel(int client_width, int client_height);

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
};

} // namespace snapvane
