#pragma once

#include "app/main_window.h"
#include "tests/support/event_loop.h"
#include "tests/support/local_server.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>
#include <gtkmm/filechooserdialog.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace snapvane::test {

// A message box or other dialog that came up, as it looked when it was answered.
struct SeenDialog {
    std::string title;
    std::string text;
    bool error_icon = false;
    bool modal = false;
};

// Answers every message box that comes up (OK), and hands each file dialog to a function of the
// test's, recording what it saw. Works on the real dialogs while their modal loops run.
class DialogWatcher {
public:
    using FileDialogAnswer = std::function<void(Gtk::FileChooserDialog&)>;
    DialogWatcher();
    ~DialogWatcher();
    void OnFileDialog(FileDialogAnswer answer) { file_answers_.push_back(std::move(answer)); }
    std::vector<SeenDialog> messages;

private:
    bool Poll();
    sigc::connection timer_;
    std::vector<FileDialogAnswer> file_answers_;
};

// A page of the given size made of solid colour blocks, as (x, y, width, height, "#rrggbb").
struct Block {
    int x, y, width, height;
    std::string colour;
};
std::string BlockPage(const std::vector<Block>& blocks, const std::string& background = "#ffffff");

// What widget draws, once laid out, as its own drawing paints it, over white. Read from the widget
// and not back from the screen: other programs' windows on the same display may lie on top of it.
Bitmap DrawnPixels(Gtk::Widget& widget);

// How much of its trough a progress bar draws filled, in percent of the trough's width, found by
// comparing its drawing column by column with the same bar drawn empty and drawn full. -1 when the
// filled part is not one piece from the trough's left end (a bar drawn in blocks, or not drawn).
int DrawnPercent(Gtk::ProgressBar& bar);

// Presses and releases Enter with the keyboard focus in widget.
// Presses and releases a key (with modifiers) in widget, as the keyboard would deliver it.
void PressKeyIn(GtkWidget* widget, guint keyval, GdkModifierType modifiers = GdkModifierType(0));
void PressEnterIn(Gtk::Widget& widget);

// The tests' own folder with its page files.
std::string TestFile(const std::string& name);
std::string FileUrl(const std::string& path);

// A fresh main window, shown and laid out.
class FormTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Loads address through the address box and Enter, and waits until the document is complete.
    void LoadPage(const std::string& address);
    // Clicks Capture and waits until the capture has ended (the page drew itself, or failed to).
    void Capture();
    // The place of a control in the client area below the menu bar: x, y, width, height.
    std::vector<int> PlaceOf(Gtk::Widget& widget);

    std::unique_ptr<TForm1> form;
    std::unique_ptr<DialogWatcher> dialogs;
};

// A form test that works in a fresh working directory and returns to the old one afterwards.
class WorkingFolderTest : public FormTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Loads a page, captures it and, when convert, converts it with the current settings.
    void CaptureColours(bool convert);

    TempDir folder;
    std::string old_folder;
};

} // namespace snapvane::test
