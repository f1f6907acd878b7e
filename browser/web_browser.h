#pragma once

#include "browser/guarded.h"
#include "browser/pixel_copy.h"
#include "image/bitmap.h"
#include "rules/page_recipe.h"

#include <gtkmm/eventbox.h>
#include <sigc++/signal.h>

#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _GObject GObject;
typedef struct _GAsyncResult GAsyncResult;

namespace snapvane {

class PanePolicies;

// What the pane can fail at: no document to draw, a snapshot that fails or takes too long.
class BrowserError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TWebBrowser;

// Told how a drawing ended: with no error, or with what went wrong (a BrowserError when the page
// could not be drawn or did not answer in time).
using DrawDone = std::function<void(std::exception_ptr error)>;

// The document the pane currently shows, as far as the program draws it.
class WebDocument {
public:
    // The document draws what the pane shows of it into bounds of surface, scaled to fit, and done
    // is called from the main loop when it has, or has failed to. Nothing waits meanwhile: surface
    // must stay as it is until then. One drawing at a time per pane: throws BrowserError while one
    // is under way. A pane destroyed first never calls done.
    void Draw(Bitmap& surface, const DrawRect& bounds, DrawDone done);

private:
    friend class TWebBrowser;
    explicit WebDocument(TWebBrowser& browser) : browser_(browser) {}
    TWebBrowser& browser_;
};

// The embedded web pane. It fetches, lays out and draws pages by itself; the program asks of it
// only what is declared here.
class TWebBrowser : public Gtk::EventBox {
public:
    // What the pane shows in place of a page it could not show: a page of its own that says why,
    // or nothing (what it showed before stays). A pane that goes on to another page at once wants
    // nothing: the engine loads a page of the pane's own in its own time, and one that arrives
    // while the next page loads is taken for that page.
    enum class FailedLoads { ShowErrorPage, ShowNothing };

    TWebBrowser();
    // A pane in context, which several panes may share: the engine's processes then start once.
    explicit TWebBrowser(WebKitWebContext* context,
                         FailedLoads failed_loads = FailedLoads::ShowErrorPage);
    ~TWebBrowser() override;

    // Start loading address exactly as given: no trimming, no added scheme.
    void Navigate(const std::string& address);
    // The same, the request for address made with headers besides the engine's.
    void Navigate(const std::string& address, const std::vector<HttpHeader>& headers);
    void Navigate2(const std::string& address);

    // The current document; throws BrowserError while there is none.
    WebDocument Document();
    // Gives up on the drawing under way, if any: its caller is never called, and its picture,
    // when the engine gives it, is thrown away.
    void CancelDrawing();

    // The pixel size of the area in which the page is shown.
    int ClientWidth() const { return get_allocated_width(); }
    int ClientHeight() const { return get_allocated_height(); }

    // Loading progress as Progress of ProgressMax; after a document is complete one last event with
    // Progress -1 says that loading has stopped.
    sigc::signal<void(int, int)> OnProgressChange;
    // A navigation has been committed: the pane now shows URL.
    sigc::signal<void(TWebBrowser*, const std::string&)> OnNavigateComplete2;
    // The document at URL has finished loading.
    sigc::signal<void(TWebBrowser*, const std::string&)> OnDocumentComplete;
    // Loading URL failed, for the reason given in words (a load replaced by another one does not
    // count). A pane that shows error pages then shows a page saying so, which completes as any
    // other document; one that shows nothing ends the load there.
    sigc::signal<void(const std::string&, const std::string&)> OnLoadError;

    // The engine's view, for a front end that drives the engine beyond what is declared here.
    WebKitWebView* WebView() const { return view_; }
    // A short text for the status line: what a page said in an alert, or that a page was stopped.
    sigc::signal<void(const std::string&)> OnStatusTextChange;

    // Where an error escaping a handler run for this pane goes (those of its signals, and the end
    // of a drawing). Unset, it goes to the program's error report.
    HandlerErrorSink HandlerError;

    static constexpr int kProgressMax = 10000;

private:
    friend class WebDocument;
    struct Snapshot;
    void DrawDocument(Bitmap& surface, const DrawRect& bounds, DrawDone done);
    static void OnSnapshotReady(GObject* view, GAsyncResult* result, void* data);
    void FinishDrawing(std::exception_ptr failure);
    void OnLoadChanged(int event);
    bool OnLoadFailed(const char* uri, const GError* error);
    void OnProgressNotify();
    // Tells that the page at address could not be shown, and shows the pane's own page in its
    // place unless the pane shows nothing then.
    void ShowErrorPage(const std::string& address, const std::string& reason);

    WebKitWebView* view_ = nullptr;
    FailedLoads failed_loads_;
    std::unique_ptr<PanePolicies> policies_;
    bool error_page_pending_ = false;
    std::string loading_address_;  // of the load under way, as the engine started it
    Snapshot* snapshot_ = nullptr; // the drawing under way
};

} // namespace snapvane
