#pragma once

#include <gtkmm/window.h>

namespace snapvane {

// Shows the busy cursor over window while it lives; the default arrow comes back however the work
// ends.
class BusyCursor {
public:
    explicit BusyCursor(Gtk::Window& window);
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    Glib::RefPtr<Gdk::Window> window_;
};

} // namespace snapvane
