#include "cli/display_loss.h"

#include <gdk/gdkx.h>
#include <glib.h>

#include <X11/Xlib.h>

#include <atomic>

#include <poll.h>

namespace snapvane {
namespace {

// Xlib's handlers are the process's: the watch's state is too.
bool g_watched = false;
std::atomic<bool> g_lost{false};
std::function<void()> g_on_lost;
std::function<void()> g_on_engine_failure;
guint g_log_handler = 0;
Display* g_display = nullptr;
XIOErrorHandler g_earlier = nullptr;

// Instead of ending the program: Xlib's calls on the display do nothing from now on.
void Lost(Display*, void*) {
    if (g_lost.exchange(true)) return;
    // From the main loop: this runs inside whatever call of the toolkit's found the connection
    // broken.
    g_idle_add(
        +[](gpointer) -> gboolean {
            if (g_on_lost) g_on_lost();
            return G_SOURCE_REMOVE;
        },
        nullptr);
}

// Called first for a broken connection of any display of the process (the engine may hold one of
// its own); Xlib then calls that display's exit handler.
int OnBrokenConnection(Display* display) {
    XSetIOErrorExitHandler(display, Lost, nullptr);
    return 0;
}

// The engine's fatal errors (g_error) come here before they end the program.
void EngineError(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
    static bool ending = false;
    if (!ending && !(level & G_LOG_FLAG_RECURSION) && g_on_engine_failure && DisplayLoss::Gone() &&
        g_main_context_is_owner(g_main_context_default())) {
        ending = true;
        g_on_engine_failure();
    }
    g_log_default_handler(domain, level, message, nullptr);
}

} // namespace

DisplayLoss::DisplayLoss() {
    GdkDisplay* display = gdk_display_get_default();
    if (g_watched || !display || !GDK_IS_X11_DISPLAY(display)) return;
    name_ = gdk_display_get_name(display);
    g_watched = true;
    g_lost = false;
    g_display = GDK_DISPLAY_XDISPLAY(display);
    g_earlier = XSetIOErrorHandler(OnBrokenConnection);
    XSetIOErrorExitHandler(g_display, Lost, nullptr);
    g_log_handler = g_log_set_handler(
        nullptr, static_cast<GLogLevelFlags>(G_LOG_LEVEL_ERROR | G_LOG_FLAG_FATAL), EngineError,
        nullptr);
}

DisplayLoss::~DisplayLoss() {
    if (name_.empty()) return;
    g_on_lost = {};
    g_on_engine_failure = {};
    g_log_remove_handler(nullptr, g_log_handler);
    g_watched = false;
    // A display lost stays dead: nothing of the toolkit's may end the program on it meanwhile.
    if (g_lost) return;
    XSetIOErrorHandler(g_earlier);
    XSetIOErrorExitHandler(g_display, nullptr, nullptr);
}

void DisplayLoss::OnLost(std::function<void()> lost) {
    if (!name_.empty()) g_on_lost = std::move(lost);
}

void DisplayLoss::OnEngineFailure(std::function<void()> end) {
    if (!name_.empty()) g_on_engine_failure = std::move(end);
}

bool DisplayLoss::GoneOnAsking() {
    if (!g_watched || g_lost) return g_lost;
    XSync(g_display, False); // a broken connection calls Lost
    return Gone();
}

bool DisplayLoss::Gone() {
    if (g_lost) return true;
    if (!g_watched) return false;
    // The server's end closed: the connection hangs up, whether or not Xlib has read it yet.
    pollfd connection{ConnectionNumber(g_display), 0, 0};
    if (::poll(&connection, 1, 0) == 1 && (connection.revents & (POLLHUP | POLLERR | POLLNVAL)))
        Lost(g_display, nullptr);
    return g_lost;
}

} // namespace snapvane
