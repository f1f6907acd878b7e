#include "cli/headless_toolkit.h"

#include "browser/graphics_drivers.h"
#include "rules/escaped_text.h"

#include <glibmm/exceptionhandler.h>
#include <gtk/gtk.h>
#include <gtkmm/main.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace snapvane {
namespace {

namespace fs = std::filesystem;

bool HasSessionBus() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code error;
    return runtime && *runtime && fs::exists(fs::path(runtime) / "bus", error);
}

} // namespace

void StartToolkit(const BatchStart& start, bool dark_pages) {
    if (start.wait_for_display) {
        start.wait_for_display();
        ::setenv("GDK_BACKEND", "x11", 1);
    }
    // Nobody reads a window that is never shown: no accessibility bus. And without a session bus,
    // none is started for this run (it would outlive the run).
    ::setenv("NO_AT_BRIDGE", "1", 1);
    if (!HasSessionBus()) ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    // Pages are drawn without compositing: nothing is shown, so it only costs time and memory (and
    // OpenGL, which the private X server does not offer).
    ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
    KeepGraphicsDriversOutOfThisProcess(dark_pages);
    if (!gtk_init_check(nullptr, nullptr))
        throw std::runtime_error("Cannot open the display " +
                                 std::string(std::getenv("DISPLAY") ? std::getenv("DISPLAY") : ""));
    Gtk::Main::init_gtkmm_internals();
}

StrayErrors::StrayErrors() : handler_(Glib::add_exception_handler([this] { Report(); })) {}

StrayErrors::~StrayErrors() {
    handler_.disconnect();
}

void StrayErrors::Report() {
    ++count_;
    try {
        throw;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "snapvane: %s\n", EscapedText(error.what()).c_str());
    } catch (...) {
        std::fprintf(stderr, "snapvane: Unknown error\n");
    }
}

} // namespace snapvane
