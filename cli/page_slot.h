#pragma once

#include "browser/web_browser.h"
#include "cli/headless_policies.h"
#include "cli/rest_watcher.h"
#include "image/bitmap.h"
#include "rules/batch_options.h"
#include "rules/csv_report.h"

#include <gtkmm/offscreenwindow.h>
#include <sigc++/connection.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <string>

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitPolicyDecision WebKitPolicyDecision;
typedef struct _GCancellable GCancellable;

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
// that cannot be written, an error escaping one of its handlers).
//
// Each page starts clean. Once a page's load is complete it stays where it is: the pane refuses
// every navigation of the page itself it did not ask for (a script sending the page elsewhere, a
// window opening), while the frames in it load freely; and then it replaces the page with the
// empty page before it takes the next, so that nothing the page left running reaches the next
// page's load, row or picture. The pane has an engine context of its own, whose network session
// keeps nothing on disk and is emptied between pages (cookies, storage, caches); after a page that
// used a login the context and view are made anew, since the engine cannot be asked to forget one.
class PageSlot {
public:
    struct Events {
        // The page is complete and may be captured: call Capture when it is this pane's turn.
        std::function<void(PageSlot&)> ready_to_capture;
        // The page is drawn, waited_ms after its load: its files are still to be made.
        std::function<void(std::size_t index, const PageTask& task, const Bitmap& page,
                           int waited_ms)>
            page_drawn;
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
    enum class State { Idle, Loading, Resting, Delaying, Waiting, Capturing, Settling };

    void LoadTask();
    void StartLoading();
    void MakePane();
    void ReplacePane();
    WebKitWebView* View() const { return browser_->WebView(); }
    bool OnDecidePolicy(WebKitPolicyDecision* decision, int type);
    void OnNavigateComplete(const std::string& uri);
    void OnDocumentComplete(const std::string& uri);
    void OnLoadError(const std::string& reason);
    void OnProcessEnded(int reason);
    void Rested();
    void WaitForCapture();
    void Drawn(std::exception_ptr error);
    void Fail(const std::string& reason);
    void HandlerFailed(std::exception_ptr error);
    void Settle();
    void Settled();
    void Forgotten();
    void BecomeIdle();

    const BatchOptions& options_;
    Events events_;
    WebKitWebContext* context_; // the pane's engine, with a network session that keeps nothing
    GCancellable* cancel_;      // what this pane still waits for from the engine
    bool session_has_login_ = false;
    // Where an error escaping a handler of this pane's goes: the page under way fails with it.
    HandlerErrorSink handler_error_;
    Gtk::OffscreenWindow window_;
    std::unique_ptr<TWebBrowser> browser_;
    std::unique_ptr<HeadlessPolicies> policies_;
    std::unique_ptr<RestWatcher> rest_;

    State state_ = State::Idle;
    std::size_t index_ = 0;
    PageTask task_;
    std::chrono::steady_clock::time_point started_; // the load's start
    std::chrono::steady_clock::time_point loaded_;  // its end
    int waited_ms_ = 0;                             // from the load to the drawing
    Bitmap page_;               // the page as drawn, reused as the window reuses its page bitmap
    sigc::connection timer_;    // the page's time limit, the delay, or settling's time limit
    sigc::connection deferred_; // the load of the empty page after a page
    bool blank_requested_ = false;
    bool page_stopped_ = false; // while settling: the page's process was ended
    bool committed_ = false;    // a document was committed since the pane's last own request
    bool load_after_settling_ = false;
};

} // namespace snapvane
