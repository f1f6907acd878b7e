#pragma once

#include "cli/page_resources.h"

#include <sigc++/connection.h>

#include <functional>
#include <map>
#include <set>
#include <string>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitJavascriptResult WebKitJavascriptResult;
typedef struct _WebKitUserScript WebKitUserScript;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _JSCValue JSCValue;

namespace snapvane {

// Tells when a view's loaded page has come to rest: every frame of it is (a script in each frame,
// cli/rest/, watches what the frame still has under way and says when it is busy and when at rest,
// and when it goes away), and no resource the engine loads for it is still arriving, except those
// the scripts judged loops (polling, streams) and sound or video; and, on a page with frames, all
// of that has held for a moment, so that a frame about to replace its document is not taken
// between the two. A page that never rests counts as at rest at its limit.
class PageRest {
public:
    PageRest(WebKitWebView* view, int limit_ms);
    ~PageRest();
    PageRest(const PageRest&) = delete;
    PageRest& operator=(const PageRest&) = delete;

    // A new page is asked for: nothing the pages before it still had under way counts.
    void NewPage();
    // A new document was committed: what the one before said no longer counts.
    void DocumentCommitted();
    // The document is complete: rested is called once it is at rest or its limit has passed,
    // perhaps before this returns. Replaces any wait under way.
    void Wait(std::function<void()> rested);
    // Ends the wait under way without a word.
    void Stop();

private:
    static void OnMessage(WebKitUserContentManager*, WebKitJavascriptResult*, void* self);
    static int OnQuestion(WebKitUserContentManager*, JSCValue* question,
                          WebKitScriptMessageReply* reply, void* self);
    void Heard(const std::string& said);
    bool AtRest() const;
    void Reconsider();
    void Rested();

    WebKitWebView* view_;
    int limit_ms_;
    WebKitUserContentManager* manager_;
    WebKitUserScript* script_ = nullptr; // the watcher's, in each frame of the view's pages
    unsigned long message_handler_ = 0;
    unsigned long question_handler_ = 0;
    PageResources resources_;

    struct Frame {
        bool top;
        bool at_rest;
    };
    std::map<std::string, Frame> frames_; // by the token of each frame's document
    std::string top_;                     // the token of the document shown
    bool had_frames_ = false;             // a frame's document has spoken since the commit
    std::set<std::string> loops_;         // addresses of requests that are not waited for
    sigc::connection agreed_;             // the moment all of the page must stay at rest

    bool rested_ = false;           // the page has come to rest, or the limit passed
    std::function<void()> on_rest_; // while waiting
    sigc::connection limit_;        // the most the wait may take
};

} // namespace snapvane
