#pragma once

#include "rules/page_recipe.h"

#include <sigc++/connection.h>

#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <string>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitJavascriptResult WebKitJavascriptResult;
typedef struct _GCancellable GCancellable;
typedef struct _GObject GObject;
typedef struct _GAsyncResult GAsyncResult;
typedef struct _WebKitWebResource WebKitWebResource;
typedef struct _WebKitURIRequest WebKitURIRequest;
typedef struct _GParamSpec GParamSpec;

namespace snapvane {

// Tells a pane of the batch when its loaded page may be taken: at once, once the page has come to
// rest, and only when the page's own expression of --wait-for is true. Nothing is added to the
// pane's pages when capturing at the load.
//
// The page is at rest when every frame of it is (a script in each frame watches what the frame
// still has under way and says when it is busy and when at rest, and when it goes away) and no
// resource the engine loads for it is still arriving, except those the scripts judged loops
// (polling, streams) and sound or video; and all of that has held for a moment, so that a frame
// about to replace its document is not taken between the two.
class RestWatcher {
public:
    // recipe: the page's, read as each page is waited for; its capture_at and rest_limit_ms are
    // those of every page the watcher waits for.
    RestWatcher(WebKitWebView* view, const PageRecipe& recipe);
    ~RestWatcher();
    RestWatcher(const RestWatcher&) = delete;
    RestWatcher& operator=(const RestWatcher&) = delete;

    // A new page is asked for: nothing the pages before it still had under way counts (a resource
    // of a page whose process was ended never tells its end).
    void NewPage();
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
    static void OnResourceStarted(WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest*,
                                  void* self);
    static void OnResourceFinished(WebKitWebResource* resource, void* self);
    static void OnResourceResponse(WebKitWebResource* resource, GParamSpec*, void* self);
    void ForgetResources();
    bool AtRest() const;
    void Reconsider();
    static void OnMessage(WebKitUserContentManager*, WebKitJavascriptResult*, void* self);
    static void OnEvaluated(GObject* view, GAsyncResult* result, void* self);
    void Heard(WebKitJavascriptResult* message);
    void Evaluated(bool met);
    void Evaluate();
    void CheckReady();

    WebKitWebView* view_;
    const PageRecipe& options_;
    WebKitUserContentManager* manager_ = nullptr; // when watching for rest
    unsigned long message_handler_ = 0;

    unsigned long resource_handler_ = 0;

    struct Frame {
        bool top;
        bool at_rest;
    };
    std::map<std::string, Frame> frames_; // by the token of each frame's document
    std::string top_;                     // the token of the document shown
    bool had_frames_ = false;             // a frame's document has spoken since the commit
    std::set<std::string> loops_;         // addresses of requests that are not waited for
    // Resources under way, and whether they are waited for (not sound, video or a stream).
    std::map<WebKitWebResource*, bool> resources_;
    // The end of the quiet after the resources that ended: shorter for those of the load.
    std::chrono::steady_clock::time_point quiet_until_{};
    sigc::connection agreed_; // the moment all of the page must stay at rest
    sigc::connection quiet_;  // the end of the quiet after the last resource

    bool rested_ = false; // the page has come to rest, or the limit passed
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
