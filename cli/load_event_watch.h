#pragma once

#include <functional>
#include <string>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitJavascriptResult WebKitJavascriptResult;
typedef struct _WebKitUserScript WebKitUserScript;
typedef struct _GCancellable GCancellable;
typedef struct _GObject GObject;
typedef struct _GAsyncResult GAsyncResult;

namespace snapvane {

// Tells whether the document of a view's main frame ran its load event before the engine said its
// load was over. One that did not sent itself elsewhere (or stopped) while it loaded: the engine
// makes a move a script asks for then (location.replace() in the page's head) only after it has
// said the load was over, and makes none, without a word, to where it will not go (a local file,
// from a page of the web). A script of the watch's own tells when the document starts and when its
// load event runs, in words that the page's scripts can neither stop nor say for it.
class LoadEventWatch {
public:
    explicit LoadEventWatch(WebKitWebView* view);
    ~LoadEventWatch();
    LoadEventWatch(const LoadEventWatch&) = delete;
    LoadEventWatch& operator=(const LoadEventWatch&) = delete;

    // A new document was committed: nothing is known of it yet, and a settling under way is for
    // nobody.
    void Committed();
    // Whether the document shown started and never ran its load event.
    bool LeftBeforeLoad() const { return started_ && !loaded_; }
    // Calls done once the page's process has made the moves its scripts asked for before this was
    // called (so that the engine has asked the view about a move it makes by then), unless a
    // document is committed first.
    void Settle(std::function<void()> done);

private:
    static void OnMessage(WebKitUserContentManager*, WebKitJavascriptResult* message, void* self);
    static void OnSettled(GObject* view, GAsyncResult* result, void* self);
    void Heard(const std::string& said);
    void StopSettling();

    WebKitWebView* view_;
    WebKitUserContentManager* manager_;
    WebKitUserScript* script_;
    unsigned long handler_ = 0;
    std::string token_; // the document's, from its start
    bool started_ = false;
    bool loaded_ = false;
    std::function<void()> settled_;
    GCancellable* settling_ = nullptr;
};

} // namespace snapvane
