/*
 * Draws the light and dark edges that make strips, frames and panels look raised or sunken. Light
 * falls from the upper left, so a raised shape has light top and left edges and a sunken one has
 * dark ones. The widgets draw at their full allocated size each time.
 */
#include "app/bevel.h"

namespace snapvane {

void DrawBevel(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double width,
               double height, BevelStyle style) {
    const double light = 1.0, dark = 0.63;
    const double top_left = style == BevelStyle::Raised ? light : dark;
    const double bottom_right = style == BevelStyle::Raised ? dark : light;
    cr->set_line_width(1);
    cr->set_source_rgb(top_left, top_left, top_left);
    // The half pixels centre the line on a pixel: with x 0 and width 10 the uprights run at 0.5
    // and 9.5, filling columns 0 and 9.
    cr->move_to(x + 0.5, y + height - 0.5);
    cr->line_to(x + 0.5, y + 0.5);
    cr->line_to(x + width - 0.5, y + 0.5);
    cr->stroke();
    cr->set_source_rgb(bottom_right, bottom_right, bottom_right);
    cr->move_to(x + width - 0.5, y + 0.5);
    cr->line_to(x + width - 0.5, y + height - 0.5);
    cr->line_to(x + 0.5, y + height - 0.5);
    cr->stroke();
}

bool TSplitter::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    DrawBevel(cr, 0, 0, get_allocated_width(), get_allocated_height(), BevelStyle::Raised);
    return true;
}

bool TBevel::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    DrawBevel(cr, 0, 0, get_allocated_width(), get_allocated_height(), BevelStyle::Lowered);
    return true;
}

// The border of 2 leaves room for the two edges that on_draw nests.
TPanel::TPanel(int client_width, int client_height)
    : Glib::ObjectBase("SnapvanePanel"), FormLayout(client_width, client_height, 2) {}

bool TPanel::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    const int width = get_allocated_width(), height = get_allocated_height();
    DrawBevel(cr, 0, 0, width, height, BevelStyle::Raised);
    DrawBevel(cr, 1, 1, width - 2, height - 2, BevelStyle::Lowered);
    // The base comes last, so the children are drawn over the edges.
    return FormLayout::on_draw(cr);
}

} // namespace snapvane
