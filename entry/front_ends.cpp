/*
 * Gives the program, through one function with an unmangled C name that dlsym can find, a table of
 * what runs the batch, the window and the service; only the window's start-up is written here.
 */
#include "entry/front_ends.h"

#include "app/application.h"
#include "app/error_report.h"
#include "app/main_window.h"
#include "cli/batch_command.h"
#include "rules/escaped_text.h"
#include "rules/version.h"
#include "serve/serve_command.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

using snapvane::Application;

namespace {

int RunWindow(const std::string& address) {
    // Without a display the toolkit would only warn that it cannot open one.
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = std::getenv("DISPLAY");
        // An empty DISPLAY counts as unset. The text built for a set one lives until fprintf
        // returns, so its c_str() stays valid for the call.
        std::fprintf(stderr,
                     "snapvane: the window needs a display, and %s: run it on a desktop, give "
                     "it one (DISPLAY=:0, or xvfb-run snapvane), or use snapvane --batch, which "
                     "takes pages without a window and starts an X server of its own\n",
                     display && *display
                         ? ("there is none at DISPLAY=" + snapvane::EscapedText(display)).c_str()
                         : "DISPLAY is not set");
        return 1;
    }
    Application.Initialize();
    Application.Title = snapvane::kProgramTitle;
    snapvane::InstallErrorReport();
    Application.CreateForm<snapvane::TForm1>();
    if (!address.empty()) {
        // The cast is unchecked: MainForm must be the TForm1 created above.
        auto& form = static_cast<snapvane::TForm1&>(*Application.MainForm);
        form.OpenAddress(address);
    }
    Application.Run();
    return 0;
}

} // namespace

extern "C" const snapvane::FrontEnds* snapvane_front_ends() {
    // Static, so the pointer handed out stays valid after the return, and each call gives the same
    // table.
    static const snapvane::FrontEnds front_ends{snapvane::RunBatch, RunWindow, snapvane::RunServe};
    return &front_ends;
}
