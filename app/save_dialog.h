#pragma once

#include <gtkmm/filechooserdialog.h>

#include <string>

namespace snapvane {

// The "Save Screenshot" file dialog: BMP or JPEG, JPEG chosen at first, starting in the working
// directory; a name typed without an extension gets ".jpg"; an existing file is replaced without
// asking; the saved file is kept out of the desktop's recently used files. Confirming makes the
// chosen file's folder the working directory.
class TSaveDialog {
public:
    explicit TSaveDialog(Gtk::Window& owner);

    // Shows the dialog modally; true when the user chose a file.
    bool Execute();
    // The full path of the chosen file.
    const std::string& FileName() const { return file_name_; }

private:
    Gtk::FileChooserDialog dialog_;
    std::string file_name_;
};

} // namespace snapvane
