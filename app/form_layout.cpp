/*
 * Lays out children by fixed design coordinates or by docking them to the edges. Put records each
 * child with its placement in children_, and the order of that list settles which of two children
 * docked to the same side lies further out. GTK first asks for the size, answered from the design
 * size and the border, and on_size_allocate then gives each child its rectangle.
 */
#include "app/form_layout.h"

#include <algorithm>

namespace snapvane {

FormLayout::FormLayout(int design_width, int design_height, int border_width)
    : Glib::ObjectBase("SnapvaneFormLayout"), design_width_(design_width),
      design_height_(design_height), border_(border_width) {
    set_has_window(false);
    set_redraw_on_allocate(false);
}

void FormLayout::Put(Gtk::Widget& child, const Placement& placement) {
    children_.push_back({&child, placement});
    child.set_parent(*this);
    queue_resize();
}

void FormLayout::forall_vfunc(gboolean, GtkCallback callback, gpointer callback_data) {
    // The callback may remove the child it is given.
    std::vector<Gtk::Widget*> widgets;
    for (auto& child : children_)
        widgets.push_back(child.widget);
    for (auto* widget : widgets)
        callback(widget->gobj(), callback_data);
}

void FormLayout::on_add(Gtk::Widget* child) {
    // add() carries no placement, so the child gets a default one.
    Put(*child, {});
}

void FormLayout::on_remove(Gtk::Widget* child) {
    auto found = std::find_if(children_.begin(), children_.end(),
                              [child](const Child& c) { return c.widget == child; });
    if (found == children_.end()) return;
    // unparent drops the container's reference and may end the child, so its visibility is read
    // beforehand. A hidden child's removal needs no new layout.
    const bool was_visible = child->get_visible();
    child->unparent();
    children_.erase(found);
    if (was_visible && get_visible()) queue_resize();
}

GType FormLayout::child_type_vfunc() const {
    return Gtk::Widget::get_type();
}

Gtk::SizeRequestMode FormLayout::get_request_mode_vfunc() const {
    // Neither dimension depends on the other, which is why the two variants below ignore the size
    // they are given.
    return Gtk::SIZE_REQUEST_CONSTANT_SIZE;
}

void FormLayout::get_preferred_width_vfunc(int& minimum, int& natural) const {
    natural = design_width_ + 2 * border_;
    // The form may shrink to 16 pixels inside its border: a design width of 300 with border 2
    // gives natural 304 and minimum 20. Taking the smaller keeps the minimum from exceeding the
    // natural size in a tiny form.
    minimum = std::min(natural, 2 * border_ + 16);
}

void FormLayout::get_preferred_height_vfunc(int& minimum, int& natural) const {
    natural = design_height_ + 2 * border_;
    minimum = std::min(natural, 2 * border_ + 16);
}

void FormLayout::get_preferred_width_for_height_vfunc(int, int& minimum, int& natural) const {
    get_preferred_width_vfunc(minimum, natural);
}

void FormLayout::get_preferred_height_for_width_vfunc(int, int& minimum, int& natural) const {
    get_preferred_height_vfunc(minimum, natural);
}

void FormLayout::on_size_allocate(Gtk::Allocation& allocation) {
    set_allocation(allocation);
    const int client_width = allocation.get_width() - 2 * border_;
    // What the docked children leave: left, top, right, bottom in client coordinates.
    int left = 0, top = 0, right = client_width, bottom = allocation.get_height() - 2 * border_;

    auto place = [&](Gtk::Widget& widget, int x, int y, int width, int height) {
        // GTK warns when a widget is given a size without having been asked for its own, so the
        // answer is fetched even though it goes unused.
        Gtk::Requisition minimum, natural;
        widget.get_preferred_size(minimum, natural); // asked before every allocation
        // The container has no window of its own, so children are placed in the coordinates of its
        // parent's window, starting from its own allocation. Sizes are held to at least 1, as
        // docked strips can use up all the room.
        Gtk::Allocation child(allocation.get_x() + border_ + x, allocation.get_y() + border_ + y,
                              std::max(width, 1), std::max(height, 1));
        widget.size_allocate(child);
    };

    // The order of passes lets top and bottom strips span the full width, with the sides between
    // them. In a 300 by 200 client area, a top strip of 30 and a left one of 50 leave the client
    // child 250 by 170 at (50, 30).
    for (Align pass : {Align::Top, Align::Bottom, Align::Left, Align::Right, Align::Client}) {
        for (auto& [widget, p] : children_) {
            if (p.align != pass) continue;
            switch (pass) {
            case Align::Top:
                place(*widget, left, top, right - left, p.height);
                top += p.height;
                break;
            case Align::Bottom:
                place(*widget, left, bottom - p.height, right - left, p.height);
                bottom -= p.height;
                break;
            case Align::Left:
                place(*widget, left, top, p.width, bottom - top);
                left += p.width;
                break;
            case Align::Right:
                place(*widget, right - p.width, top, p.width, bottom - top);
                right -= p.width;
                break;
            default:
                // Nothing is subtracted here, so several client children would share the same
                // rectangle.
                place(*widget, left, top, right - left, bottom - top);
                break;
            }
        }
    }
    for (auto& [widget, p] : children_) {
        if (p.align != Align::None) continue;
        int width = p.width, height = p.height;
        // auto_size wins over anchor_right: the child then takes its natural size and does not
        // stretch.
        if (p.auto_size) {
            Gtk::Requisition minimum, natural;
            widget->get_preferred_size(minimum, natural);
            width = natural.width;
            height = natural.height;
        } else if (p.anchor_right) {
            // Keeps the designed gap on the right: left 10 and width 380 in a design of 400 leave
            // 10, so a client width of 500 gives 480.
            const int right_margin = design_width_ - (p.left + p.width);
            width = client_width - right_margin - p.left;
        }
        place(*widget, p.left, p.top, width, height);
    }
}

} // namespace snapvane
