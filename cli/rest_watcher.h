#pragma once

#include "rules/batch_options.h"

#include <sigc++/connection.h>

#include <functional>
#include <string>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitJavascriptResult WebKitJavascriptResult;
typedef struct _GCancellable GCancellable;
typedef struct _GObject GObject;
typedef struct _GAsyncResult GAsyncResult;

namespace snapvane {

// Tells a pane of the batch when its loaded page may be taken: at once, once the page has come to
// rest (a script in the page watches what it still has under way and says so), and only when the
// page's own expression of --wait-for is true. Nothing is added to the pane's pages when
// capturing at the load.
class RestWatcher {
public:
    RestWatcher(WebKitWebView* view, const BatchOptions& options);
    ~RestWatcher();
    RestWatcher(const RestWatcher&) = delete;
    RestWatcher& operator=(const RestWatcher&) = delete;

    // A new document was committed: what the one before said no longer counts.
    void DocumentCommitted();
    // The document is complete: ready is called once it may be taken, or failed with why it may
    // not (its --wait-for expression not true within time_left_ms). Either may be called before
    // this returns. Replaces any wait under way.
    void Wait(int time_left_ms, std::function<void()> ready,
              std::function<void(const std::string&)> failed);
    // Ends the wait under way without a word.
    void Stop();
    // Whether the page's --wait-for expression (if any) was found true in the wait under way.
    bool ConditionMet() const { return condition_met_; }

private:
    static void OnMessage(WebKitUserContentManager*, WebKitJavascriptResult*, void* self);
    static void OnEvaluated(GObject* view, GAsyncResult* result, void* self);
    void Heard(WebKitJavascriptResult* message);
    void Evaluated(bool met);
    void Evaluate();
    void CheckReady();

    WebKitWebView* view_;
    const BatchOptions& options_;
    WebKitUserContentManager* manager_ = nullptr; // when watching for rest
    unsigned long message_handler_ = 0;

    bool rested_ = false; // the document said it is at rest, or the limit passed
    bool condition_met_ = false;
    bool waiting_ = false;
    std::function<void()> ready_;
    std::function<void(const std::string&)> failed_;
    sigc::connection limit_;             // the most the wait for rest may take
    sigc::connection timeout_;           // the most the wait for the expression may take
    sigc::connection poll_;              // the next evaluation of the expression
    GCancellable* evaluation_ = nullptr; // the evaluation under way
};

} // namespace snapvane
