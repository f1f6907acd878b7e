#pragma once

#include "browser/guarded.h"
#include "cli/load_event_watch.h"
#include "cli/memory_watch.h"
#include "cli/pane_context.h"
#include "cli/rest_watcher.h"
#include "page/page_pane.h"
#include "rules/batch_options.h"

#include <sigc++/connection.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

typedef struct _GCancellable GCancellable;
typedef struct _GVariant GVariant;
typedef struct _WebKitUserScript WebKitUserScript;
typedef struct _WebKitUserStyleSheet WebKitUserStyleSheet;
typedef struct _WebKitPolicyDecision WebKitPolicyDecision;

namespace snapvane {

// The batch's pane over the engine: a view of its own engine context (PaneContext), never shown,
// with what a page may ask of it answered at once (HeadlessPolicies), and the watch for when its
// page comes to rest (RestWatcher). It passes the engine's signals on to its listener, each
// guarded: an error escaping the listener goes to the listener's HandlerFailed.
//
// Each page is shown as its recipe says, and everything of the recipe is set again for each
// page, so that nothing of one reaches the next: the view's size and zoom (the scale), the user
// agent, the style sheets (--style, --hide), the proxies, the cookies (added to the session, which
// forgets them after the page), the headers (of the request for the page's own address); the
// script (--javascript) runs once the page has loaded, before its rest is waited for, and the
// drawing takes the whole document or an element's box when the recipe asks for it.
class WebPagePane : public PagePane {
public:
    // Throws when the engine's view cannot be made. memory: what holds the page processes to the
    // run's memory limit.
    WebPagePane(const BatchOptions& options, PaneListener& listener, MemoryWatch& memory);
    ~WebPagePane() override;
    WebPagePane(const WebPagePane&) = delete;
    WebPagePane& operator=(const WebPagePane&) = delete;

    void Load(const PageTask& task) override;
    void AwaitRest(int time_left_ms) override;
    void StopRest() override;
    bool ConditionMet() const override;
    void Draw(Bitmap& page, Drawn done) override;
    void CancelDrawing() override;
    PageFacts Facts() const override;
    bool Loading() const override;
    bool Responsive() const override;
    void EndProcess() override;
    void ShowEmptyPage() override;
    void Renew() override;
    void Forget(std::function<void()> done) override;

private:
    // A view of the pane is made (the first, or a new one): its signals go to the listener.
    void Attach(TWebBrowser& browser);
    void Detach(TWebBrowser& browser);
    void Guard(const std::function<void()>& call) const { Guarded(call, errors_); }
    // The view's page process is process (one starts with each new process of the view's).
    void ProcessIs(pid_t process);

    // Sets what the recipe says of the view and its session, then loads the page.
    void Show();
    // Runs a function body in the page with arguments (a{sv}), its promise waited for; then is
    // called with the result as JSON text, or with the error's message and an empty result.
    using ScriptDone = std::function<void(const std::string& json, const std::string& error)>;
    void CallScript(const char* body, GVariant* arguments, ScriptDone then);
    void CancelScript();
    // Whether the engine's decision is a redirect of the page, before its document, away from
    // the server its headers (--header) were for: then it is turned away, and the page fails.
    bool HeadersRedirected(WebKitPolicyDecision* decision, int type);
    // Draws the part of the document the recipe asks for (the whole, or an element's box), once
    // measured: document_height and box in CSS pixels (box empty: no selector).
    void DrawMeasured(Bitmap& page, Drawn done, double document_height,
                      const std::vector<double>& box);
    // Calls then once the page is laid out at css (its window's size in CSS pixels).
    void WhenSized(PixelSize css, std::function<void()> then);

    const BatchOptions& options_;
    PageRecipe recipe_;              // the page's, the run's until the first page
    unsigned long load_ = 0;         // counts the pages loaded, so that a late answer finds its own
    std::string headers_origin_;     // the server the page's headers are for, until its document
    GCancellable* script_ = nullptr; // the script under way, if any
    bool resized_ = false;           // the view's size or zoom changed for this page
    sigc::connection sized_;         // the next question whether the page has its size
    WebKitUserScript* scale_script_ = nullptr;        // what tells the page's scripts its scale
    std::vector<WebKitUserStyleSheet*> style_sheets_; // the page's --style and --hide
    PaneListener& listener_;
    MemoryWatch& memory_;
    pid_t process_ = 0;                 // the view's page process, once it has said which it is
    HandlerErrorSink errors_;           // the listener's HandlerFailed
    std::unique_ptr<RestWatcher> rest_; // of the pane's view
    std::unique_ptr<LoadEventWatch> load_event_; // of the pane's view
    bool going_on_ = false;             // let go elsewhere since a load that left before its end
    std::unique_ptr<PaneContext> pane_; // the engine context and the view in it
};

} // namespace snapvane
