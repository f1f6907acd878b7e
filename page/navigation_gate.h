#pragma once

#include <string>

namespace snapvane {

// Where a batch pane's page is in its life, as far as where it may go is concerned.
enum class PagePhase {
    Loading,  // the page's load is under way
    Complete, // loaded: from resting to its capture, and between pages
    Settling, // the pane goes back to the empty page
};

// What the engine asks the pane to decide.
struct PolicyRequest {
    enum class Kind { Navigation, NewWindow, Response };
    Kind kind = Kind::Navigation;
    std::string address; // where a navigation goes
    // A response: it is the main frame's document (a navigation does not say whose it is).
    bool main_frame = false;
};

// The pane's answer.
enum class Verdict {
    Follow,       // the engine goes on as it would
    Refuse,       // the engine does not go there
    RefuseAsFile, // refused, and the page fails: a page from the web went to a local file
    RefuseAndEnd, // refused, and the page's process is ended (it keeps going elsewhere)
};

// The navigation gate. While its load is under way the page may go elsewhere (a redirect, a script
// sending it on): that is how it arrives, unless it goes to a local file and its own address
// (task_address) is not one. Once it is complete the page stays where it is, and the frames in it
// go where they like (an embed inserted or given its address after the load, a lazy frame coming
// into view), though never to a local file or an empty page: a navigation does not say whose it
// is, so the main frame's is turned away at its response, which does (and a main frame's way to
// an empty page asks for no response). While the pane settles only the empty page loads, and a
// page that goes on sending itself elsewhere (it would keep the empty page from loading) has its
// process ended once (page_ended: it was already). No page opens another window.
Verdict DecideNavigation(PagePhase phase, const PolicyRequest& request,
                         const std::string& task_address, bool page_ended);

// Whether address is a local file's (its scheme is file:, in any case).
bool IsFileAddress(const std::string& address);

} // namespace snapvane
