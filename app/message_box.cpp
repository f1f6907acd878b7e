/*
 * Shows a modal box and returns once it is closed; run() keeps a main loop going meanwhile, so
 * other events can still be handled while the caller waits.
 */
#include "app/message_box.h"

#include "app/application.h"

#include <gtkmm/image.h>
#include <gtkmm/messagedialog.h>

namespace snapvane {
namespace {

void Show(const std::string& text, Gtk::MessageType type) {
    // The first false turns markup off, so a < or & in the text appears as it is.
    Gtk::MessageDialog box(text, false, type, Gtk::BUTTONS_OK, true);
    box.set_title(Application.Title);
    box.set_position(Gtk::WIN_POS_CENTER);
    // Without a main window the box stands alone.
    if (Application.MainForm) box.set_transient_for(*Application.MainForm);
    Gtk::Image icon;
    if (type == Gtk::MESSAGE_ERROR) {
        icon.set_from_icon_name("dialog-error", Gtk::ICON_SIZE_DIALOG);
        icon.show();
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        box.set_image(icon);
        G_GNUC_END_IGNORE_DEPRECATIONS
    }
    box.run();
}

} // namespace

void ShowMessage(const std::string& text) {
    Show(text, Gtk::MESSAGE_OTHER);
}

void ShowErrorMessage(const std::string& text) {
    Show(text, Gtk::MESSAGE_ERROR);
}

} // namespace snapvane
