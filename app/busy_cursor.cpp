#include "app/busy_cursor.h"

#include <gdkmm/cursor.h>

namespace snapvane {
namespace {

// Busy cursors may overlap (a conversion while a capture waits for its page): the arrow comes back
// when the last one ends.
constexpr const char* kBusyCount = "snapvane-busy-count";

std::intptr_t BusyCount(const Glib::RefPtr<Gdk::Window>& window) {
    return reinterpret_cast<std::intptr_t>(window->get_data(kBusyCount));
}

void SetBusyCount(const Glib::RefPtr<Gdk::Window>& window, std::intptr_t count) {
    window->set_data(kBusyCount, reinterpret_cast<void*>(count));
}

} // namespace

BusyCursor::BusyCursor(Gtk::Window& window) : window_(window.get_window()) {
    if (!window_) return;
    SetBusyCount(window_, BusyCount(window_) + 1);
    window_->set_cursor(Gdk::Cursor::create(window_->get_display(), "wait"));
    window_->get_display()->flush();
}

BusyCursor::~BusyCursor() {
    if (!window_) return;
    const std::intptr_t left = BusyCount(window_) - 1;
    SetBusyCount(window_, left);
    if (left <= 0) window_->set_cursor();
}

} // namespace snapvane
