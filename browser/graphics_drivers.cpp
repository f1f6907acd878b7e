#include "browser/graphics_drivers.h"

#include <glib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace snapvane {
namespace {

// The GPU the engine's page processes are to use: the first render node, which is also what the
// engine picks when the driver cannot name one. Without a GPU it names a device that is no GPU,
// which the page processes treat as they treat none.
std::string FirstRenderNode() {
    std::string first;
    std::error_code error;
    // Render nodes are renderD128 to renderD191: the same length, so the first sorts first.
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
        const std::string path = entry.path().string();
        if (entry.path().filename().string().rfind("renderD", 0) == 0 &&
            (first.empty() || path < first))
            first = path;
    }
    return first.empty() ? "/dev/null" : first;
}

} // namespace

void KeepGraphicsDriversOutOfThisProcess(bool dark_pages) {
    // The toolkit draws the window with cairo alone.
    g_setenv("GDK_GL", "disable", FALSE);
    // The engine's DMA-BUF renderer serves accelerated compositing, which the pane turns off.
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
    // Named here, the GPU need not be looked up through OpenGL. (Told it this way, WebKitGTK 2.50
    // draws the snapshots of every pane after a process's first at single scale on a display of
    // double density. The window has one pane; the command line's panes are never scaled.)
    const std::string device = FirstRenderNode();
    if (device != "/dev/null" || !dark_pages)
        g_setenv("WEBKIT_WEB_RENDER_DEVICE_FILE", device.c_str(), FALSE);
}

} // namespace snapvane
