#pragma once

#include "image/bitmap.h"

#include <gtkmm/eventbox.h>
#include <sigc++/signal.h>

#include <memory>
#include <stdexcept>
#include <string>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;

namespace snapvane {

class PanePolicies;

// What the pane can fail at: no document to draw, a snapshot that fails or takes too long.
class BrowserError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct DrawRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

class TWebBrowser;

// The document the pane currently shows, as far as the program draws it.
class WebDocument {
public:
    // The document draws what the pane shows of it into bounds of surface, scaled to fit.
    // Throws BrowserError when the document cannot be drawn.
    void Draw(Bitmap& surface, const DrawRect& bounds);

private:
    friend class TWebBrowser;
    explicit WebDocument(TWebBrowser& browser) : browser_(browser) {}
    TWebBrowser& browser_;
};

// The embedded web pane. It fetches, lays out and draws pages by itself; the program asks of it
// only what is declared here.
class TWebBrowser : public Gtk::EventBox {
public:
    TWebBrowser();
    // A pane in context, which several panes may share: the engine's processes then start once.
    explicit TWebBrowser(WebKitWebContext* context);
    ~TWebBrowser() override;

    // Start loading address exactly as given: no trimming, no added scheme.
    void Navigate(const std::string& address);
    void Navigate2(const std::string& address);

    // The current document; throws BrowserError while there is none.
    WebDocument Document();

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
    // count). The pane then shows a page saying so, which completes as any other document.
    sigc::signal<void(const std::string&, const std::string&)> OnLoadError;

    // The engine's view, for a front end that drives the engine beyond what is declared here.
    WebKitWebView* WebView() const { return view_; }

    static constexpr int kProgressMax = 10000;

private:
    friend class WebDocument;
    void DrawDocument(Bitmap& surface, const DrawRect& bounds);
    void OnLoadChanged(int event);
    bool OnLoadFailed(const char* uri, const GError* error);
    void OnProgressNotify();

    WebKitWebView* view_ = nullptr;
    std::unique_ptr<PanePolicies> policies_;
    bool error_page_pending_ = false;
    bool drawing_ = false;
};

} // namespace snapvane
