#pragma once

#include <gtkmm/accelgroup.h>

#include <functional>

namespace snapvane {

// Runs action when key is pressed with modifiers in a window that uses the group keys, for a
// command that has no menu item or button of its own. An error escaping action goes to the error
// report, as from any handler.
void ConnectKey(const Glib::RefPtr<Gtk::AccelGroup>& keys, guint key, Gdk::ModifierType modifiers,
                std::function<void()> action);

} // namespace snapvane
