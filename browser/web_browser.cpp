#include "browser/web_browser.h"

#include "browser/guarded.h"
#include "browser/pane_policies.h"
#include "image/cpu_features.h"

#include <glibmm/main.h>
#include <glibmm/markup.h>
#include <webkit2/webkit2.h>

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace snapvane {
namespace {

constexpr guint kSnapshotTimeoutMs = 5000;

// Copies count pixels of a row of cairo's (premultiplied: white under a pixel of alpha a adds
// 255 - a to each colour) to blue, green, red, with white under whatever is transparent.
void CopyRowOnWhite(const std::uint32_t* in, std::uint8_t* out, int count, bool opaque) {
    for (int x = 0; x < count; ++x, out += 3) {
        const std::uint32_t pixel = in[x];
        const std::uint32_t under = opaque ? 0 : 255 - (pixel >> 24);
        out[0] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (pixel & 0xff) + under));
        out[1] =
            static_cast<std::uint8_t>(std::min<std::uint32_t>(255, ((pixel >> 8) & 0xff) + under));
        out[2] =
            static_cast<std::uint8_t>(std::min<std::uint32_t>(255, ((pixel >> 16) & 0xff) + under));
    }
}

#if defined(__x86_64__) || defined(__i386__)
// The same, four pixels a step: a saturating add of 255 - alpha, then one byte shuffle. Each
// 16-byte store stays inside the row because at least six pixels remain; its last four bytes are
// written again by the next step.
__attribute__((target("ssse3"))) void
CopyRowOnWhiteSsse3(const std::uint32_t* in, std::uint8_t* out, int count, bool opaque) {
    const __m128i alpha = _mm_setr_epi8(3, 3, 3, -1, 7, 7, 7, -1, 11, 11, 11, -1, 15, 15, 15, -1);
    const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m128i all = _mm_set1_epi8(-1);
    int x = 0;
    for (; x + 6 <= count; x += 4, out += 12) {
        __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
        if (!opaque)
            pixels = _mm_adds_epu8(pixels, _mm_xor_si128(_mm_shuffle_epi8(pixels, alpha), all));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(pixels, pack));
    }
    CopyRowOnWhite(in + x, out, count - x, opaque);
}
#endif

using RowCopy = void (*)(const std::uint32_t*, std::uint8_t*, int, bool);

// A page is a third of a million pixels: use the byte shuffle where the processor has one.
RowCopy PickRowCopy() {
#if defined(__x86_64__) || defined(__i386__)
    if (HasSsse3()) return CopyRowOnWhiteSsse3;
#endif
    return CopyRowOnWhite;
}

// The engine hands over each picture in memory it has just shared with this process, none of it
// mapped here yet. Read directly, its pages are mapped one fault at a time, which on the virtual
// machines we measured cost about a millisecond for a 640 x 480 page; the kernel fetches the same
// bytes in bulk for a fraction of that. So the picture comes in through a buffer of this size,
// small enough to stay in the processor's cache until its rows are converted.
constexpr std::size_t kFetchBytes = 64 * 1024;

// Copies size bytes at from to to by the kernel, or returns false. A sandbox's system call filter
// may refuse the call; then it is not tried again.
bool FetchInBulk(const unsigned char* from, void* to, std::size_t size) {
    static std::atomic<bool> refused{false};
    if (refused.load(std::memory_order_relaxed)) return false;
    iovec local{to, size};
    iovec remote{const_cast<unsigned char*>(from), size};
    const ssize_t got = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    if (got < 0 && (errno == EPERM || errno == ENOSYS)) refused = true;
    return got == static_cast<ssize_t>(size);
}

// Copies the rows of an image surface of exactly the size of bounds into bounds of target, each
// pixel once.
void CopyOnWhite(cairo_surface_t* surface, Bitmap& target, const DrawRect& bounds) {
    const bool opaque = cairo_image_surface_get_format(surface) == CAIRO_FORMAT_RGB24;
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const std::size_t stride = static_cast<std::size_t>(cairo_image_surface_get_stride(surface));
    const int first_x = std::max(0, -bounds.left);
    const int last_x = std::min(bounds.right, target.Width()) - bounds.left;
    const int first_y = std::max(0, -bounds.top);
    const int last_y = std::min(bounds.bottom, target.Height()) - bounds.top;
    if (first_x >= last_x) return;
    const RowCopy copy = PickRowCopy();
    const int rows_per_fetch = static_cast<int>(std::max<std::size_t>(1, kFetchBytes / stride));
    // The stride of an image surface is a whole number of 32-bit pixels.
    thread_local std::vector<std::uint32_t> fetched;
    fetched.resize(static_cast<std::size_t>(rows_per_fetch) * stride / 4);
    for (int y = first_y; y < last_y; y += rows_per_fetch) {
        const int rows = std::min(rows_per_fetch, last_y - y);
        const unsigned char* in_place = data + static_cast<std::size_t>(y) * stride;
        const unsigned char* from =
            FetchInBulk(in_place, fetched.data(), static_cast<std::size_t>(rows) * stride)
                ? reinterpret_cast<const unsigned char*>(fetched.data())
                : in_place;
        for (int row = 0; row < rows; ++row) {
            const auto* source = reinterpret_cast<const std::uint32_t*>(from + row * stride);
            copy(source + first_x, target.Row(bounds.top + y + row) + 3 * (bounds.left + first_x),
                 last_x - first_x, opaque);
        }
    }
}

// Paints surface, at its size in logical pixels, scaled into bounds of target, white under
// whatever is transparent.
void PaintInto(cairo_surface_t* surface, Bitmap& target, const DrawRect& bounds) {
    const int width = bounds.right - bounds.left;
    const int height = bounds.bottom - bounds.top;
    if (width <= 0 || height <= 0) return;
    double scale_x = 1, scale_y = 1;
    cairo_surface_get_device_scale(surface, &scale_x, &scale_y);
    const double logical_width = cairo_image_surface_get_width(surface) / scale_x;
    const double logical_height = cairo_image_surface_get_height(surface) / scale_y;
    if (logical_width <= 0 || logical_height <= 0) throw BrowserError("The page drew nothing");

    // A picture of one pixel per pixel of bounds goes straight in.
    const cairo_format_t format = cairo_image_surface_get_format(surface);
    if (scale_x == 1 && scale_y == 1 && logical_width == width && logical_height == height &&
        (format == CAIRO_FORMAT_ARGB32 || format == CAIRO_FORMAT_RGB24)) {
        cairo_surface_flush(surface);
        CopyOnWhite(surface, target, bounds);
        return;
    }

    // Otherwise (a display of higher density) it is scaled onto white first.
    cairo_surface_t* canvas = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(canvas);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_scale(cr, width / logical_width, height / logical_height);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(canvas);
    CopyOnWhite(canvas, target, bounds);
    cairo_surface_destroy(canvas);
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

TWebBrowser::TWebBrowser(WebKitWebContext* shared_context) {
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
            PaintInto(picture, *snapshot->surface, snapshot->bounds);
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
    error_page_pending_ = true;
    webkit_web_view_load_alternate_html(view_, ErrorPage(address, reason).c_str(), address.c_str(),
                                        nullptr);
}

} // namespace snapvane
