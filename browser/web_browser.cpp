#include "browser/web_browser.h"

#include "browser/guarded.h"
#include "browser/pane_policies.h"
#include "browser/pixel_copy.h"

#include <glibmm/main.h>
#include <glibmm/markup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace snapvane {
namespace {

constexpr guint kSnapshotTimeoutMs = 5000;

// The page shown in place of one that could not be loaded.
std::string ErrorPage(const std::string& address, const std::string& reason) {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Cannot open page</title>"
           "</head><body style=\"font-family:sans-serif;margin:2em\"><h2>Cannot open page</h2>"
           "<p>" +
           Glib::Markup::escape_text(address).raw() + "</p><p>" +
           Glib::Markup::escape_text(reason).raw() + "</p></body></html>";
}

} // namespace

// One snapshot under way. It outlives a drawing that gave up or a pane that went: the engine always
// answers, and the answer then frees it.
struct TWebBrowser::Snapshot {
    TWebBrowser* browser = nullptr; // null once nobody waits for the answer
    Bitmap* surface = nullptr;
    DrawRect bounds;
    DrawDone done;
    sigc::connection request; // the request, until it is made
    sigc::connection timer;   // the time limit
    bool asked = false;       // the engine has the request and will answer it
};

TWebBrowser::TWebBrowser() : TWebBrowser(nullptr) {}

TWebBrowser::TWebBrowser(WebKitWebContext* shared_context, FailedLoads failed_loads)
    : failed_loads_(failed_loads) {
    WebKitWebContext* context =
        shared_context ? shared_context : webkit_web_context_new_ephemeral();
    view_ = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
    // Drawn by the processor: accelerated compositing costs the web process about 50 MB and makes
    // its snapshots slower, and gains nothing on a pane of this size.
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view_),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    policies_ = std::make_unique<PanePolicies>(
        view_, context,
        PanePolicies::Pane{[this](const std::string& text) { OnStatusTextChange.emit(text); },
                           [this](const std::string& address, const std::string& reason) {
                               ShowErrorPage(address, reason);
                           },
                           [this](std::exception_ptr error) {
                               if (!HandlerError) std::rethrow_exception(error);
                               HandlerError(error);
                           }});
    if (!shared_context) g_object_unref(context); // the view keeps it

    g_signal_connect(view_, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                         auto* browser = static_cast<TWebBrowser*>(self);
                         Guarded([=] { browser->OnLoadChanged(event); }, browser->HandlerError);
                     }),
                     this);
    g_signal_connect(view_, "load-failed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char* uri, GError* error,
                                    gpointer self) -> gboolean {
                         auto* browser = static_cast<TWebBrowser*>(self);
                         return Guarded(
                             [=]() -> gboolean { return browser->OnLoadFailed(uri, error); },
                             browser->HandlerError);
                     }),
                     this);
    g_signal_connect(view_, "notify::estimated-load-progress",
                     G_CALLBACK(+[](WebKitWebView*, GParamSpec*, gpointer self) {
                         auto* browser = static_cast<TWebBrowser*>(self);
                         Guarded([=] { browser->OnProgressNotify(); }, browser->HandlerError);
                     }),
                     this);
    gtk_container_add(GTK_CONTAINER(gobj()), GTK_WIDGET(view_));
    gtk_widget_show(GTK_WIDGET(view_));
}

TWebBrowser::~TWebBrowser() {
    g_signal_handlers_disconnect_by_data(view_, this);
    // A drawing under way is forgotten: its caller goes with the pane.
    CancelDrawing();
}

void TWebBrowser::CancelDrawing() {
    if (Snapshot* snapshot = std::exchange(snapshot_, nullptr)) {
        snapshot->timer.disconnect();
        snapshot->browser = nullptr;
        if (!snapshot->asked) {
            snapshot->request.disconnect();
            delete snapshot;
        }
    }
}

void TWebBrowser::Navigate(const std::string& address) {
    policies_->NavigationRequested(address);
    webkit_web_view_load_uri(view_, address.c_str());
}

void TWebBrowser::Navigate(const std::string& address, const std::vector<HttpHeader>& headers) {
    if (headers.empty()) return Navigate(address);
    policies_->NavigationRequested(address);
    WebKitURIRequest* request = webkit_uri_request_new(address.c_str());
    if (SoupMessageHeaders* fields = webkit_uri_request_get_http_headers(request))
        for (const HttpHeader& header : headers)
            soup_message_headers_append(fields, header.name.c_str(), header.value.c_str());
    webkit_web_view_load_request(view_, request);
    g_object_unref(request);
}

void TWebBrowser::Navigate2(const std::string& address) {
    Navigate(address);
}

WebDocument TWebBrowser::Document() {
    if (!webkit_web_view_get_uri(view_)) throw BrowserError("There is no document in the pane");
    return WebDocument(*this);
}

void WebDocument::Draw(Bitmap& surface, const DrawRect& bounds, DrawDone done) {
    browser_.DrawDocument(surface, bounds, std::move(done));
}

void TWebBrowser::DrawDocument(Bitmap& surface, const DrawRect& bounds, DrawDone done) {
    if (snapshot_) throw BrowserError("The page is already being drawn");
    snapshot_ = new Snapshot{this, &surface, bounds, std::move(done), {}, {}};
    Snapshot* snapshot = snapshot_;
    // The request waits until nothing more urgent is left to do: a new size or a redraw the toolkit
    // has still to pass on reaches the page first. The time limit runs from now, so a loop kept
    // busy for good fails the drawing rather than hold it.
    snapshot->request = Glib::signal_idle().connect(
        [snapshot] {
            snapshot->asked = true;
            webkit_web_view_get_snapshot(snapshot->browser->view_, WEBKIT_SNAPSHOT_REGION_VISIBLE,
                                         WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                                         &TWebBrowser::OnSnapshotReady, snapshot);
            return false;
        },
        Glib::PRIORITY_DEFAULT_IDLE);
    snapshot->timer = Glib::signal_timeout().connect(
        [this] {
            FinishDrawing(
                std::make_exception_ptr(BrowserError("The page did not draw itself in time")));
            return false;
        },
        kSnapshotTimeoutMs);
}

void TWebBrowser::OnSnapshotReady(GObject* view, GAsyncResult* result, gpointer data) {
    auto* snapshot = static_cast<Snapshot*>(data);
    GError* error = nullptr;
    cairo_surface_t* picture =
        webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
    TWebBrowser* browser = snapshot->browser;
    if (!browser) {
        // Given up on: the time ran out, or the pane is gone.
        if (picture) cairo_surface_destroy(picture);
        if (error) g_error_free(error);
        delete snapshot;
        return;
    }
    std::exception_ptr failure;
    if (!picture) {
        failure =
            std::make_exception_ptr(BrowserError(std::string("The page could not be drawn: ") +
                                                 (error ? error->message : "no picture")));
    } else {
        try {
            if (!PaintOnWhite(picture, *snapshot->surface, snapshot->bounds))
                throw BrowserError("The page drew nothing");
        } catch (...) {
            failure = std::current_exception();
        }
        cairo_surface_destroy(picture);
    }
    if (error) g_error_free(error);
    browser->FinishDrawing(failure);
    delete snapshot;
}

// Hands the outcome to the waiting caller, once. The snapshot itself goes with the engine's answer.
void TWebBrowser::FinishDrawing(std::exception_ptr failure) {
    Snapshot* snapshot = snapshot_;
    if (!snapshot) return;
    snapshot_ = nullptr;
    snapshot->timer.disconnect();
    snapshot->browser = nullptr;
    DrawDone done = std::move(snapshot->done);
    // Not asked yet: the engine will not answer, so nothing else will free it.
    if (!snapshot->asked) {
        snapshot->request.disconnect();
        delete snapshot;
    }
    const HandlerErrorSink sink = HandlerError; // done may take the pane with it
    Guarded([&] { done(failure); }, sink);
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
        loading_address_ = address;
        break;
    case WEBKIT_LOAD_REDIRECTED:
        loading_address_ = address;
        break;
    case WEBKIT_LOAD_COMMITTED:
        // An address on a port the engine refuses to use (1, 9, 25, ...) does not fail: the engine
        // shows an empty page in its place. It is a failed load all the same.
        if (address == "about:blank" && !loading_address_.empty() &&
            loading_address_.rfind("about:", 0) != 0) {
            ShowErrorPage(loading_address_, "Not allowed to use restricted network port");
            break;
        }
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
    // A load replaced by another one needs no page.
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return false;
    // Nor does a response turned away (a refused download).
    if (g_error_matches(error, WEBKIT_POLICY_ERROR,
                        WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
        OnLoadError.emit(address, "The address gives a file to download, not a page to show");
        return false;
    }
    ShowErrorPage(address, error->message);
    return true;
}

void TWebBrowser::ShowErrorPage(const std::string& address, const std::string& reason) {
    OnLoadError.emit(address, reason);
    if (failed_loads_ == FailedLoads::ShowNothing) return;
    error_page_pending_ = true;
    webkit_web_view_load_alternate_html(view_, ErrorPage(address, reason).c_str(), address.c_str(),
                                        nullptr);
}

} // namespace snapvane
