#pragma once

#include "browser/guarded.h"
#include "browser/web_browser.h"
#include "cli/headless_policies.h"
#include "rules/batch_options.h"

#include <gtkmm/window.h>
#include <sigc++/connection.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _GCancellable GCancellable;

namespace snapvane {

// The engine a batch pane draws with, and the pane's view in it, never shown. The context's
// network session keeps nothing on disk, and its page processes end when they use more than the
// page memory limit. Between pages the session forgets what a page left in it (cookies, storage,
// caches); after a page that used a login the context and the view are made anew, since the
// engine cannot be asked to forget one.
class PaneContext {
public:
    // The view's owner: attach is called for each view made (the first and every replacement) to
    // connect to it, detach before one goes.
    struct Owner {
        std::function<void(TWebBrowser&)> attach;
        std::function<void(TWebBrowser&)> detach;
    };

    // errors: where an error escaping one of the view's handlers goes.
    PaneContext(const BatchOptions& options, HandlerErrorSink errors, Owner owner);
    ~PaneContext();
    PaneContext(const PaneContext&) = delete;
    PaneContext& operator=(const PaneContext&) = delete;

    // Whether the pane has a view: it has none only after making one failed.
    bool HasView() const { return browser_ != nullptr; }
    // Makes the view if the pane has none. Throws what making it throws.
    void EnsureView();
    TWebBrowser& Browser() const { return *browser_; }
    WebKitWebView* View() const { return browser_->WebView(); }

    // An address the pane is given: a user and password in it may stay in the session.
    void NoteAddress(const std::string& address);
    // The view's size in device pixels (the pane's CSS pixels times the scale). Made at once,
    // before the page loads or is drawn.
    // Whether it changed.
    bool SetSize(PixelSize size);
    // The proxies the session's requests go through from now on.
    void SetProxy(const ProxyRoute& proxy);
    // Makes the view anew in the same context; the old view's page process is ended.
    void ReplaceView();
    // Has the session forget the page it showed, then calls done from the main loop. An error in
    // making the context anew goes to errors, and done is still called.
    void Forget(std::function<void()> done);

private:
    void MakeView();
    // The one teardown of a view: its owner and the context let go of it, its page process is
    // ended if end_process, and it goes.
    void DropView(bool end_process);

    const BatchOptions& options_;
    PixelSize size_; // the view's
    HandlerErrorSink errors_;
    Owner owner_;
    WebKitWebContext* context_;
    GCancellable* cancel_; // what this pane still waits for from the engine
    bool session_has_login_ = false;
    std::optional<ProxyRoute> proxy_; // as last set; none: the engine's own
    std::function<void()> done_;
    sigc::connection renew_; // making the context and view anew, from the main loop
    // A window of the display's, far outside it, that nobody sees and no window manager lists: the
    // engine starts no media in a view that is not in one (an offscreen window's is not): a video
    // would stay without its source.
    Gtk::Window window_{Gtk::WINDOW_POPUP};
    std::unique_ptr<TWebBrowser> browser_;
    std::unique_ptr<HeadlessPolicies> policies_;
};

} // namespace snapvane
