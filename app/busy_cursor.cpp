#include "app/busy_cursor.h"

#include <gdkmm/cursor.h>

namespace snapvane {

BusyCursor::BusyCursor(Gtk::Window& window) : window_(window.get_window()) {
    if (!window_) return;
    window_->set_cursor(Gdk::Cursor::create(window_->get_display(), "wait"));
    window_->get_display()->flush();
}

BusyCursor::~BusyCursor() {
    if (window_) window_->set_cursor();
}

} // namespace snapvane
