#pragma once

#include <string>

typedef struct _WebKitPolicyDecision WebKitPolicyDecision;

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
// (task_address) is not one. Once it is complete it stays where it is; while the pane settles
// only the empty page loads, and a page that goes on sending itself elsewhere (it would keep the
// empty page from loading) has its process ended once (page_ended: it was already). No page opens
// another window.
Verdict DecideNavigation(PagePhase phase, const PolicyRequest& request,
                         const std::string& task_address, bool page_ended);

// The engine's question as the gate reads it; type is a WebKitPolicyDecisionType.
PolicyRequest ReadPolicyRequest(WebKitPolicyDecision* decision, int type);

} // namespace snapvane
