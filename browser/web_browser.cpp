#include "browser/web_browser.h"

#include "browser/pane_policies.h"

#include <glibmm/exceptionhandler.h>
#include <glibmm/main.h>
#include <glibmm/markup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace snapvane {
namespace {

constexpr guint kSnapshotTimeoutMs = 5000;

// One snapshot request. It outlives a waiter that gave up: the engine always answers, and the
// answer then frees it.
struct Snapshot {
    cairo_surface_t* surface = nullptr;
    std::string error;
    bool done = false;
    bool abandoned = false;
};

void OnSnapshotReady(GObject* view, GAsyncResult* result, gpointer data) {
    auto* snapshot = static_cast<Snapshot*>(data);
    GError* error = nullptr;
    cairo_surface_t* surface =
        webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (snapshot->abandoned) {
        if (surface) cairo_surface_destroy(surface);
        if (error) g_error_free(error);
        delete snapshot;
        return;
    }
    snapshot->surface = surface;
    if (error) {
        snapshot->error = error->message;
        g_error_free(error);
    }
    snapshot->done = true;
}

// Paints surface, at its size in logical pixels, scaled into bounds of target.
void PaintInto(cairo_surface_t* surface, Bitmap& target, const DrawRect& bounds) {
    const int width = bounds.right - bounds.left;
    const int height = bounds.bottom - bounds.top;
    if (width <= 0 || height <= 0) return;
    double scale_x = 1, scale_y = 1;
    cairo_surface_get_device_scale(surface, &scale_x, &scale_y);
    const double logical_width = cairo_image_surface_get_width(surface) / scale_x;
    const double logical_height = cairo_image_surface_get_height(surface) / scale_y;
    if (logical_width <= 0 || logical_height <= 0) throw BrowserError("The page drew nothing");

    cairo_surface_t* canvas = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(canvas);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_scale(cr, width / logical_width, height / logical_height);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(canvas);

    const unsigned char* data = cairo_image_surface_get_data(canvas);
    const int stride = cairo_image_surface_get_stride(canvas);
    for (int y = 0; y < height; ++y) {
        const int ty = bounds.top + y;
        if (ty < 0 || ty >= target.Height()) continue;
        const auto* source = reinterpret_cast<const uint32_t*>(data + y * stride);
        std::uint8_t* row = target.Row(ty);
        for (int x = 0; x < width; ++x) {
            const int tx = bounds.left + x;
            if (tx < 0 || tx >= target.Width()) continue;
            const uint32_t pixel = source[x];
            row[3 * tx] = pixel & 0xff;
            row[3 * tx + 1] = (pixel >> 8) & 0xff;
            row[3 * tx + 2] = (pixel >> 16) & 0xff;
        }
    }
    cairo_surface_destroy(canvas);
}

// Runs a handler called from the engine's C code: an error must not cross into it, so it goes to
// the program's error report from here.
template <typename Handler> auto Guarded(Handler handler) -> decltype(handler()) {
    try {
        return handler();
    } catch (...) {
        Glib::exception_handlers_invoke();
        return decltype(handler())();
    }
}

// The page shown in place of one that could not be loaded.
std::string ErrorPage(const std::string& address, const std::string& reason) {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Cannot open page</title>"
           "</head><body style=\"font-family:sans-serif;margin:2em\"><h2>Cannot open page</h2>"
           "<p>" +
           Glib::Markup::escape_text(address).raw() + "</p><p>" +
           Glib::Markup::escape_text(reason).raw() + "</p></body></html>";
}

} // namespace

TWebBrowser::TWebBrowser() : TWebBrowser(nullptr) {}

TWebBrowser::TWebBrowser(WebKitWebContext* shared_context) {
    WebKitWebContext* context =
        shared_context ? shared_context : webkit_web_context_new_ephemeral();
    view_ = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
    policies_ = std::make_unique<PanePolicies>(view_, context);
    if (!shared_context) g_object_unref(context); // the view keeps it

    g_signal_connect(view_, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                         Guarded([=] { static_cast<TWebBrowser*>(self)->OnLoadChanged(event); });
                     }),
                     this);
    g_signal_connect(view_, "load-failed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char* uri, GError* error,
                                    gpointer self) -> gboolean {
                         return Guarded([=]() -> gboolean {
                             return static_cast<TWebBrowser*>(self)->OnLoadFailed(uri, error);
                         });
                     }),
                     this);
    g_signal_connect(view_, "notify::estimated-load-progress",
                     G_CALLBACK(+[](WebKitWebView*, GParamSpec*, gpointer self) {
                         Guarded([=] { static_cast<TWebBrowser*>(self)->OnProgressNotify(); });
                     }),
                     this);
    gtk_container_add(GTK_CONTAINER(gobj()), GTK_WIDGET(view_));
    gtk_widget_show(GTK_WIDGET(view_));
}

TWebBrowser::~TWebBrowser() {
    g_signal_handlers_disconnect_by_data(view_, this);
}

void TWebBrowser::Navigate(const std::string& address) {
    webkit_web_view_load_uri(view_, address.c_str());
}

void TWebBrowser::Navigate2(const std::string& address) {
    Navigate(address);
}

WebDocument TWebBrowser::Document() {
    if (!webkit_web_view_get_uri(view_)) throw BrowserError("There is no document in the pane");
    return WebDocument(*this);
}

void WebDocument::Draw(Bitmap& surface, const DrawRect& bounds) {
    browser_.DrawDocument(surface, bounds);
}

void TWebBrowser::DrawDocument(Bitmap& surface, const DrawRect& bounds) {
    if (drawing_) throw BrowserError("The page is already being drawn");
    drawing_ = true;
    auto* snapshot = new Snapshot;
    webkit_web_view_get_snapshot(view_, WEBKIT_SNAPSHOT_REGION_VISIBLE,
                                 WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr, OnSnapshotReady, snapshot);
    // The caller waits for the picture while the engine and the window go on working.
    bool timed_out = false;
    sigc::connection timer = Glib::signal_timeout().connect(
        [&timed_out] {
            timed_out = true;
            return false;
        },
        kSnapshotTimeoutMs);
    while (!snapshot->done && !timed_out)
        g_main_context_iteration(nullptr, TRUE);
    timer.disconnect();
    drawing_ = false;

    if (!snapshot->done) {
        snapshot->abandoned = true;
        throw BrowserError("The page did not draw itself in time");
    }
    cairo_surface_t* picture = snapshot->surface;
    std::string error = std::move(snapshot->error);
    delete snapshot;
    if (!picture) throw BrowserError("The page could not be drawn: " + error);
    try {
        PaintInto(picture, surface, bounds);
    } catch (...) {
        cairo_surface_destroy(picture);
        throw;
    }
    cairo_surface_destroy(picture);
}

void TWebBrowser::OnProgressNotify() {
    if (!webkit_web_view_is_loading(view_) || error_page_pending_) return;
    const double progress = webkit_web_view_get_estimated_load_progress(view_);
    OnProgressChange.emit(static_cast<int>(std::lround(progress * kProgressMax)), kProgressMax);
}

void TWebBrowser::OnLoadChanged(int event) {
    const char* uri = webkit_web_view_get_uri(view_);
    const std::string address = uri ? uri : "";
    switch (event) {
    case WEBKIT_LOAD_STARTED:
        error_page_pending_ = false;
        break;
    case WEBKIT_LOAD_COMMITTED:
        OnNavigateComplete2.emit(this, address);
        break;
    case WEBKIT_LOAD_FINISHED:
        // A failed load finishes before its error page starts loading; that page finishes it.
        if (error_page_pending_) break;
        OnDocumentComplete.emit(this, address);
        OnProgressChange.emit(-1, kProgressMax);
        break;
    default:
        break;
    }
}

bool TWebBrowser::OnLoadFailed(const char* uri, const GError* error) {
    const std::string address = uri ? uri : "";
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return false;
    // A response turned away (a refused download) needs no page.
    if (g_error_matches(error, WEBKIT_POLICY_ERROR,
                        WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
        OnLoadError.emit(address, "The address gives a file to download, not a page to show");
        return false;
    }
    OnLoadError.emit(address, error->message);
    error_page_pending_ = true;
    webkit_web_view_load_alternate_html(view_, ErrorPage(address, error->message).c_str(),
                                        address.c_str(), nullptr);
    return true;
}

} // namespace snapvane
