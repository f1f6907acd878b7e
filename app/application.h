#pragma once

#include <glibmm/refptr.h>
#include <gtkmm/application.h>
#include <gtkmm/window.h>

#include <memory>
#include <string>

namespace snapvane {

// The program as a whole: the toolkit, the title that every message box carries, the main window
// and the event loop.
class TApplication {
public:
    // Starts the toolkit and the look of the controls. Safe to call again.
    void Initialize();

    // Makes the main window; the loop runs until it closes.
    template <typename Form> void CreateForm() {
        form_ = std::make_unique<Form>();
        MainForm = form_.get();
    }
    void Run();

    std::string Title;
    // The window that message boxes belong to; none before it exists.
    Gtk::Window* MainForm = nullptr;

private:
    Glib::RefPtr<Gtk::Application> toolkit_;
    std::unique_ptr<Gtk::Window> form_;
};

extern TApplication Application;

} // namespace snapvane
