#pragma once

#include "browser/web_browser.h"
#include "cli/headless_policies.h"
#include "image/bitmap.h"
#include "rules/batch_options.h"
#include "rules/csv_report.h"

#include <gtkmm/offscreenwindow.h>
#include <sigc++/connection.h>

#include <exception>
#include <functional>
#include <memory>
#include <string>

typedef struct _WebKitPolicyDecision WebKitPolicyDecision;

namespace snapvane {

// One page of a batch: its address and where its two files go.
struct PageTask {
    std::string address;
    std::string bmp_path;
    std::string jpeg_path;
};

// A page pane of the batch, never shown: it loads one page after the other and turns each into its
// two files, as the window's Capture and Save would. It answers for every page it is given exactly
// once: with its files, or with why there are none (an address the engine does not load, a load
// error, no complete page in time, a crashed page process, a page over its memory limit, a file
// that cannot be written).
//
// Each page gets a pane of its own: a new view in a new engine context, whose network session
// keeps nothing (cookies, storage, cache, logins) and which is dropped with its page process once
// the page is done. Nothing a page does after its load (navigating, opening windows, timers)
// reaches the next page's load, rows or picture; the next pane is made as soon as a page is done,
// so that its processes start while the rest of the batch goes on.
class PageSlot {
public:
    struct Events {
        // The page is complete and may be captured: call Capture when it is this pane's turn.
        std::function<void(PageSlot&)> ready_to_capture;
        // The page is drawn: its files are still to be made.
        std::function<void(std::size_t index, const PageTask& task, const Bitmap& page)> page_drawn;
        // The page failed: its report row.
        std::function<void(std::size_t index, ReportRow row)> page_done;
        // The pane can take the next page.
        std::function<void()> idle;
    };

    PageSlot(const BatchOptions& options, Events events);
    ~PageSlot();
    PageSlot(const PageSlot&) = delete;
    PageSlot& operator=(const PageSlot&) = delete;

    bool Idle() const { return state_ == State::Idle; }
    void Load(std::size_t index, const PageTask& task);
    // Has the page drawn and then hands it on for its files. Does nothing unless the page waits for
    // it. Several panes may be drawing at once.
    void Capture();

private:
    // Retiring: the page is done; its pane is dropped and a fresh one made.
    enum class State { Idle, Loading, Delaying, Waiting, Capturing, Retiring };

    void MakePane();
    void DropPane();
    WebKitWebView* View() const { return browser_->WebView(); }
    bool OnDecidePolicy(WebKitPolicyDecision* decision, int type);
    void OnDocumentComplete(const std::string& uri);
    void OnLoadError(const std::string& reason);
    void OnProcessEnded(int reason);
    void WaitForCapture();
    void Drawn(std::exception_ptr error);
    void Fail(const std::string& reason);
    void Retire();
    void BecomeIdle();

    const BatchOptions& options_;
    Events events_;
    Gtk::OffscreenWindow window_;
    std::unique_ptr<TWebBrowser> browser_;
    std::unique_ptr<HeadlessPolicies> policies_;

    State state_ = State::Idle;
    std::size_t index_ = 0;
    PageTask task_;
    Bitmap page_;               // the page as drawn, reused as the window reuses its page bitmap
    sigc::connection timer_;    // the page's time limit, or the delay
    sigc::connection deferred_; // the change to a fresh pane
};

} // namespace snapvane
