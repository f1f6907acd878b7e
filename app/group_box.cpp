/*
 * Draws a frame around its children whose top edge runs through the middle of the caption; the
 * caption is itself a child, so the gap follows its allocated size at each draw.
 */
#include "app/group_box.h"

namespace snapvane {

TGroupBox::TGroupBox(int width, int height, const std::string& caption)
    : Glib::ObjectBase("SnapvaneGroupBox"), FormLayout(width, height), caption_(caption) {
    Put(caption_, {8, 0, 0, 0, Align::None, false, true});
    caption_.show();
}

bool TGroupBox::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    const double width = get_allocated_width(), height = get_allocated_height();
    // Whole-number division keeps the edge on the pixel grid: a caption 17 high gives 8, and the
    // line is stroked at 8.5.
    const double top = caption_.get_allocated_height() / 2;
    const double gap_left = 6, gap_right = 10 + caption_.get_allocated_width();
    // An etched frame: a dark line with a light one pixel inside it, broken under the caption.
    cr->set_line_width(1);
    for (int line = 0; line < 2; ++line) {
        const double shade = line == 0 ? 0.63 : 1.0, d = line + 0.5;
        cr->set_source_rgb(shade, shade, shade);
        cr->move_to(gap_left, top + d);
        cr->line_to(d, top + d);
        cr->line_to(d, height - 1.5 + line);
        cr->line_to(width - 1.5 + line, height - 1.5 + line);
        cr->line_to(width - 1.5 + line, top + d);
        cr->line_to(gap_right, top + d);
        cr->stroke();
    }
    // The children are drawn last, so they lie over the frame.
    return FormLayout::on_draw(cr);
}

} // namespace snapvane
