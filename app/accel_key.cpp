/*
 * Ties a key in an accelerator group to a heap copy of the caller's function, which the closure
 * owns: a key press runs it, and the end of the closure deletes it.
 */
#include "app/accel_key.h"

#include "browser/guarded.h"

#include <gtk/gtk.h>

namespace snapvane {
namespace {

gboolean RunAction(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data) {
    Guarded(*static_cast<std::function<void()>*>(data));
    // TRUE marks the key as handled, so GTK looks no further.
    return TRUE;
}

void DeleteAction(gpointer data, GClosure*) {
    delete static_cast<std::function<void()>*>(data);
}

} // namespace

void ConnectKey(const Glib::RefPtr<Gtk::AccelGroup>& keys, guint key, Gdk::ModifierType modifiers,
                std::function<void()> action) {
    // A new closure's reference is floating and the group takes it over on connecting, so nothing
    // is released here.
    GClosure* closure = g_cclosure_new(G_CALLBACK(RunAction),
                                       new std::function<void()>(std::move(action)), DeleteAction);
    gtk_accel_group_connect(keys->gobj(), key, static_cast<GdkModifierType>(modifiers),
                            GTK_ACCEL_VISIBLE, closure);
}

} // namespace snapvane
