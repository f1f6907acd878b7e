#include "cli/pane_context.h"

#include "cli/display_loss.h"
#include "rules/page_address.h"

#include <glibmm/main.h>
#include <webkit2/webkit2.h>

#include <string>

#include <dlfcn.h>
#include <unistd.h>

namespace snapvane {
namespace {

constexpr const char* kExtension = "snapvane-web-extension.so";

// The folder of the page processes' extension (browser/web_process_extension.cpp), which tells
// each view its process: "web-extensions" beside the program's front ends (in the build folder,
// and in lib/snapvane when installed), or beside the folder of a test's program in the build
// folder. Empty when there is none.
const std::string& ExtensionFolder() {
    static const std::string folder = [] {
        Dl_info info{};
        std::string code = ::dladdr(reinterpret_cast<void*>(&ExtensionFolder), &info) &&
                                   info.dli_fname && info.dli_fname[0] == '/'
                               ? info.dli_fname
                               : "";
        if (code.empty()) {
            char path[4096];
            const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
            if (length > 0) code.assign(path, static_cast<std::size_t>(length));
        }
        const std::string here = code.substr(0, code.rfind('/') + 1);
        for (const std::string& candidate : {here + "web-extensions", here + "../web-extensions"})
            if (::access((candidate + "/" + kExtension).c_str(), R_OK) == 0) return candidate;
        return std::string();
    }();
    return folder;
}

// An engine context for one pane: a network session that keeps nothing on disk, and page processes
// that the engine ends when they use more than memory_mb (between their scripts; the pane's
// MemoryWatch ends them during one), with the extension that tells the pane which they are.
WebKitWebContext* NewContext(int memory_mb) {
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
    WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(memory, static_cast<guint>(memory_mb));
    // The engine ends the process above the limit, and frees what it can from 80 % and, harder,
    // from 90 % of it on. It looks every half second, but only between the page's scripts: the
    // pane's MemoryWatch holds the limit during one.
    webkit_memory_pressure_settings_set_kill_threshold(memory, 1.0);
    webkit_memory_pressure_settings_set_strict_threshold(memory, 0.9);
    webkit_memory_pressure_settings_set_conservative_threshold(memory, 0.8);
    webkit_memory_pressure_settings_set_poll_interval(memory, 0.5);
    auto* context =
        WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                        "memory-pressure-settings", memory, nullptr));
    webkit_memory_pressure_settings_free(memory);
    g_object_unref(data);
    if (!ExtensionFolder().empty())
        webkit_web_context_set_web_extensions_directory(context, ExtensionFolder().c_str());
    return context;
}

// The proxies of a page, for its network session: none, or the recipe's for each scheme.
void SetProxies(WebKitWebContext* context, const ProxyRoute& proxy) {
    WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(context);
    if (proxy.http.empty() && proxy.https.empty()) {
        webkit_website_data_manager_set_network_proxy_settings(
            data, WEBKIT_NETWORK_PROXY_MODE_NO_PROXY, nullptr);
        return;
    }
    std::vector<const char*> bypass;
    for (const std::string& host : proxy.bypass)
        bypass.push_back(host.c_str());
    bypass.push_back(nullptr);
    WebKitNetworkProxySettings* settings =
        webkit_network_proxy_settings_new(nullptr, bypass.data());
    if (!proxy.http.empty())
        webkit_network_proxy_settings_add_proxy_for_scheme(settings, "http", proxy.http.c_str());
    if (!proxy.https.empty())
        webkit_network_proxy_settings_add_proxy_for_scheme(settings, "https", proxy.https.c_str());
    webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
                                                           settings);
    webkit_network_proxy_settings_free(settings);
}

} // namespace

PaneContext::PaneContext(const BatchOptions& options, HandlerErrorSink errors, Owner owner)
    : options_(options), size_(options.recipe.pane), errors_(std::move(errors)),
      owner_(std::move(owner)), context_(NewContext(options.page_memory_mb)),
      cancel_(g_cancellable_new()) {
    try {
        MakeView();
    } catch (...) {
        g_object_unref(cancel_);
        g_object_unref(context_);
        throw;
    }
}

PaneContext::~PaneContext() {
    renew_.disconnect();
    g_cancellable_cancel(cancel_);
    g_object_unref(cancel_);
    DropView(false);
    g_object_unref(context_);
}

void PaneContext::MakeView() {
    // A failed page is followed by the empty page at once (PageSlot): an error page of the pane's
    // own would only race with it.
    browser_ = std::make_unique<TWebBrowser>(context_, TWebBrowser::FailedLoads::ShowNothing);
    try {
        browser_->set_size_request(size_.width, size_.height);
        browser_->HandlerError = errors_;
        policies_ = std::make_unique<HeadlessPolicies>(View());
        // A user and password in an address the page asks for (its own, a frame's, an image's)
        // may stay in the network session for other addresses of that server.
        g_signal_connect(View(), "resource-load-started",
                         G_CALLBACK(+[](WebKitWebView*, WebKitWebResource*,
                                        WebKitURIRequest* request, gpointer self) {
                             auto* pane = static_cast<PaneContext*>(self);
                             const char* uri = webkit_uri_request_get_uri(request);
                             if (uri) Guarded([=] { pane->NoteAddress(uri); }, pane->errors_);
                         }),
                         this);
        owner_.attach(*browser_);
    } catch (...) {
        DropView(false);
        throw;
    }
    window_.add(*browser_);
    browser_->show();
    window_.move(-20000, -20000);
    window_.show();
}

void PaneContext::DropView(bool end_process) {
    if (!browser_) return;
    owner_.detach(*browser_);
    g_signal_handlers_disconnect_by_data(View(), this);
    if (end_process) webkit_web_view_terminate_web_process(View());
    window_.remove();
    policies_.reset();
    browser_.reset();
}

void PaneContext::EnsureView() {
    if (!browser_) MakeView();
}

void PaneContext::NoteAddress(const std::string& address) {
    if (AddressForShow(address) != address) session_has_login_ = true;
}

bool PaneContext::SetSize(PixelSize size) {
    if (size == size_) return false;
    size_ = size;
    browser_->set_size_request(size_.width, size_.height);
    // A window grows to what its child asks for, but shrinks only when told to.
    window_.resize(size_.width, size_.height);
    // Laid out now, not at the next frame: the page loads into a view of its own size.
    window_.check_resize();
    return true;
}

void PaneContext::SetProxy(const ProxyRoute& proxy) {
    // Set only when it changes: setting it anew drops the session's connections.
    if (proxy_ && *proxy_ == proxy) return;
    SetProxies(context_, proxy);
    proxy_ = proxy;
}

void PaneContext::ReplaceView() {
    DropView(true);
    MakeView();
}

void PaneContext::Forget(std::function<void()> done) {
    done_ = std::move(done);
    // The engine forgets cookies, storage and caches on request, but has no request for the
    // logins of its session: after a page that used one the session goes with its context. Not at
    // once: this may run inside a handler of the view's signals.
    if (session_has_login_) {
        renew_.disconnect();
        renew_ = Glib::signal_idle().connect([this] {
            // A new view would need the display.
            if (DisplayLoss::Gone()) return false;
            const std::function<void()> finish = std::move(done_);
            Guarded(
                [this] {
                    session_has_login_ = false;
                    DropView(true);
                    g_object_unref(context_);
                    context_ = NewContext(options_.page_memory_mb);
                    proxy_.reset();
                    MakeView();
                },
                errors_);
            Guarded(finish, errors_);
            return false;
        });
        return;
    }
    webkit_website_data_manager_clear(
        webkit_web_context_get_website_data_manager(context_), WEBKIT_WEBSITE_DATA_ALL, 0, cancel_,
        +[](GObject* manager, GAsyncResult* result, gpointer self) {
            GError* error = nullptr;
            webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(manager), result,
                                                     &error);
            const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
            if (error) g_error_free(error);
            if (cancelled) return; // the pane is gone
            auto* pane = static_cast<PaneContext*>(self);
            const std::function<void()> finish = std::move(pane->done_);
            Guarded(finish, pane->errors_);
        },
        this);
}

} // namespace snapvane
