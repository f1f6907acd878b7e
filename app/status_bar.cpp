/*
 * Lays out a row of text labels and a corner grip on a FormLayout, and paints sunken frames behind
 * them. The constructor and the drawing both walk the panel widths with a running left edge, so
 * label and frame positions must change together. Pressing the grip starts a window resize.
 */
#include "app/status_bar.h"

#include "app/bevel.h"

#include <atkmm/object.h>
#include <gtkmm/window.h>

namespace snapvane {
namespace {
constexpr int kGripSize = 15;
constexpr int kPanelGap = 2; // between the sunken edges of two panels
} // namespace

TStatusBar::TStatusBar(int design_width, int height, std::vector<int> panel_widths)
    : Glib::ObjectBase("SnapvaneStatusBar"), FormLayout(design_width, height), height_(height),
      widths_(std::move(panel_widths)) {
    get_accessible()->set_role(Atk::ROLE_STATUSBAR);
    int left = 0;
    for (std::size_t i = 0; i < widths_.size(); ++i) {
        auto label = std::make_unique<Gtk::Label>();
        label->set_xalign(0);
        label->set_ellipsize(Pango::ELLIPSIZE_END);
        label->get_style_context()->add_class("status-panel");
        // A width includes the gap after the panel: 100 gives a 98 pixel frame and a 92 pixel
        // label, inset 3 on each side.
        if (i + 1 < widths_.size())
            Put(*label, {left + 3, 2, widths_[i] - kPanelGap - 6, height - 3});
        else // the last panel reaches the grip and follows the right edge
            Put(*label,
                {left + 3, 2, design_width - kGripSize - left - 3, height - 3, Align::None, true});
        label->show();
        left += widths_[i];
        panels_.push_back(std::move(label));
    }
    Put(grip_,
        {design_width - kGripSize, height - kGripSize, kGripSize, kGripSize, Align::None, true});
    grip_.show();
}

void TStatusBar::SetPanelText(int index, const std::string& text) {
    // An index out of range throws std::out_of_range.
    panels_.at(index)->set_text(text);
}

std::string TStatusBar::PanelText(int index) const {
    return panels_.at(index)->get_text();
}

bool TStatusBar::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    int left = 0;
    for (std::size_t i = 0; i < widths_.size(); ++i) {
        // The last frame uses the allocated width, not its listed one, so it follows the window
        // and runs on beneath the grip.
        const int width =
            i + 1 < widths_.size() ? widths_[i] - kPanelGap : get_allocated_width() - left;
        DrawBevel(cr, left, 1, width, get_allocated_height() - 1, BevelStyle::Lowered);
        left += widths_[i];
    }
    // The children are drawn last, on top of the frames.
    return FormLayout::on_draw(cr);
}

TStatusBar::SizeGrip::SizeGrip() {
    // A drawing area gets no button presses unless it asks for them.
    add_events(Gdk::BUTTON_PRESS_MASK);
    set_tooltip_text("Resize the window");
}

bool TStatusBar::SizeGrip::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    const int size = get_allocated_width();
    cr->set_line_width(1);
    // At size 15 the offsets are 4, 8 and 12: three diagonals, each white with grey one pixel
    // nearer the corner.
    for (int offset = 4; offset < size; offset += 4) {
        cr->set_source_rgb(1, 1, 1);
        cr->move_to(size - offset, size);
        cr->line_to(size, size - offset);
        cr->stroke();
        cr->set_source_rgb(0.63, 0.63, 0.63);
        cr->move_to(size - offset + 1, size);
        cr->line_to(size, size - offset + 1);
        cr->stroke();
    }
    return true;
}

bool TStatusBar::SizeGrip::on_button_press_event(GdkEventButton* event) {
    if (event->button != 1) return false;
    if (auto* window = dynamic_cast<Gtk::Window*>(get_toplevel()))
        window->begin_resize_drag(Gdk::WINDOW_EDGE_SOUTH_EAST, event->button,
                                  static_cast<int>(event->x_root), static_cast<int>(event->y_root),
                                  event->time);
    return true;
}

} // namespace snapvane
