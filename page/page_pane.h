#pragma once

#include "image/bitmap.h"
#include "page/navigation_gate.h"
#include "plan/page_plan.h"

#include <exception>
#include <functional>
#include <string>

namespace snapvane {

// What a pane found out about the document it loaded, handed back whole with its end, and what it
// knows of it later (Facts).
struct PageFacts {
    // The document shown, after any redirects: "" for none, "about:blank" for the empty page.
    std::string address;
    // Its load event never ran: it sent itself elsewhere (or stopped) while it loaded. The engine
    // makes such a move only after the load's end, and none, without a word, where it will not go.
    bool left_before_load = false;
    // Left so, and the engine was let go elsewhere since: the page goes on loading there.
    bool going_on = false;
    int http_status = 0;          // its HTTP status; 0 for none (a file:, data: or about: document)
    std::string status_text = {}; // the words of its status ("Not Found"), for messages
    std::string title = {};       // its title
};

// Why a pane's page process ended.
enum class ProcessEnd {
    Crashed,
    OverMemoryLimit, // the page used more memory than its limit
    EndedByPane,     // the pane ended it itself (EndProcess, Renew, its own policies)
};

// What a pane tells its owner, from the engine's signals and the pane's waits. The owner must
// expect each at any moment, inside a call of its own to the pane too. An error escaping one of
// them goes to HandlerFailed, and one escaping that to the program's error report.
class PaneListener {
public:
    virtual ~PaneListener() = default;
    // A document was committed: the pane now shows address. A load that another replaced, or one
    // left behind by a page before, may still end afterwards without one.
    virtual void Committed(const std::string& address) = 0;
    // A load is over: the pane shows facts.address (a failed load ends on a page of the pane's
    // own that says why, after LoadFailed).
    virtual void LoadFinished(const PageFacts& facts) = 0;
    // The load under way failed, for the reason given in words.
    virtual void LoadFailed(const std::string& reason) = 0;
    // The page's process ended; the engine may tell of it late, once another page is under way.
    virtual void ProcessEnded(ProcessEnd why) = 0;
    // The engine asks whether the page or a frame of it may go somewhere (false, or an error,
    // turns it away).
    virtual bool Allows(const PolicyRequest& request) = 0;
    // The loaded page came to rest and meets its conditions (AwaitRest): it may be taken.
    virtual void Rested() = 0;
    // The loaded page will never be ready, for the reason given (its --wait-for expression did not
    // become true in time).
    virtual void RestFailed(const std::string& reason) = 0;
    // An error escaped one of the calls above, or one of the pane's own handlers.
    virtual void HandlerFailed(std::exception_ptr error) = 0;
};

// A pane that shows one page after the other for its owner (a PageSlot), nobody looking: what the
// batch asks of a page. The engine's implementation is WebPagePane; a pane tells its owner what
// happens through the PaneListener it was made for.
class PagePane {
public:
    // Told how a drawing ended: with no error, or with what went wrong.
    using Drawn = std::function<void(std::exception_ptr error)>;

    virtual ~PagePane() = default;

    // Starts loading task's page, with everything that shapes it. Throws when the pane cannot
    // take a page (its view cannot be made): nothing has started then.
    virtual void Load(const PageTask& task) = 0;
    // The page has loaded: Rested or RestFailed follows once it is at rest and its conditions hold
    // (time_left_ms bounds the wait for the conditions), perhaps before this returns.
    virtual void AwaitRest(int time_left_ms) = 0;
    // Ends the wait for rest under way without a word.
    virtual void StopRest() = 0;
    // Whether the page's own condition (--wait-for), if it has one, was found true.
    virtual bool ConditionMet() const = 0;
    // Draws what the pane shows into page, at the pane's size, and calls done from the loop once
    // it has, or failed to. Throws when there is nothing to draw. One drawing at a time.
    virtual void Draw(Bitmap& page, Drawn done) = 0;
    // Gives up on the drawing under way: its done is never called.
    virtual void CancelDrawing() = 0;

    // What the pane knows now of the document it shows (its title may have changed since its
    // load).
    virtual PageFacts Facts() const = 0;
    // Whether a load is under way.
    virtual bool Loading() const = 0;
    // Whether the page's process answers (a script that never ends keeps it from answering).
    virtual bool Responsive() const = 0;
    // Ends the page's process; the next load starts a new one.
    virtual void EndProcess() = 0;
    // Loads the empty page (about:blank).
    virtual void ShowEmptyPage() = 0;
    // Makes the pane's view anew, ending the old one's process.
    virtual void Renew() = 0;
    // Has the pane forget what its pages left in it (cookies, storage, caches, logins), then calls
    // done from the loop.
    virtual void Forget(std::function<void()> done) = 0;
};

} // namespace snapvane
