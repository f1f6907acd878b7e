#pragma once

#include <gtkmm/container.h>

#include <vector>

namespace snapvane {

// How a control sits in its parent: docked to an edge (in the order top, bottom, left, right,
// client), or at a fixed place, optionally following the parent's right edge.
enum class Align { None, Top, Bottom, Left, Right, Client };

struct Placement {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    Align align = Align::None;
    bool anchor_right = false; // keeps its distance to the parent's right edge
    bool auto_size = false;    // takes its natural size instead of width and height
};

// A container that places its children the way a designed dialog does: at given pixel positions and
// sizes, with docked children taking the edges of what remains. Positions are relative to the
// client area, which lies inside a border of border_width pixels.
class FormLayout : public Gtk::Container {
public:
    // design_width and design_height: the client size the placements were designed for.
    FormLayout(int design_width, int design_height, int border_width = 0);

    void Put(Gtk::Widget& child, const Placement& placement);

protected:
    void forall_vfunc(gboolean include_internals, GtkCallback callback,
                      gpointer callback_data) override;
    void on_add(Gtk::Widget* child) override;
    void on_remove(Gtk::Widget* child) override;
    GType child_type_vfunc() const override;
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void get_preferred_width_vfunc(int& minimum, int& natural) const override;
    void get_preferred_height_vfunc(int& minimum, int& natural) const override;
    void get_preferred_width_for_height_vfunc(int height, int& minimum,
                                              int& natural) const override;
    void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
    void on_size_allocate(Gtk::Allocation& allocation) override;

private:
    struct Child {
        Gtk::Widget* widget;
        Placement placement;
    };
    std::vector<Child> children_;
    int design_width_;
    int design_height_;
    int border_;
};

} // namespace snapvane
