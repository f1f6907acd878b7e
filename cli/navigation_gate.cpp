/*
 * Answers the engine's questions about where a page may go. ReadPolicyRequest turns a question
 * into plain values, and DecideNavigation judges them by the page's phase. Neither keeps state or
 * acts on the engine: the caller carries the verdict out.
 */
#include "cli/navigation_gate.h"

#include <webkit2/webkit2.h>

namespace snapvane {
namespace {

// Schemes ignore case, so "FILE:" counts too; the colon keeps out longer names such as "files:".
bool IsFileAddress(const std::string& address) {
    return g_ascii_strncasecmp(address.c_str(), "file:", 5) == 0;
}

} // namespace

Verdict DecideNavigation(PagePhase phase, const PolicyRequest& request,
                         const std::string& task_address, bool page_ended) {
    switch (request.kind) {
    case PolicyRequest::Kind::Response:
        return Verdict::Follow;
    case PolicyRequest::Kind::NewWindow:
        return Verdict::Refuse;
    case PolicyRequest::Kind::Navigation:
        break;
    }
    switch (phase) {
    case PagePhase::Loading:
        if (IsFileAddress(request.address) && !IsFileAddress(task_address))
            return Verdict::RefuseAsFile;
        return Verdict::Follow;
    case PagePhase::Settling:
        if (request.address == "about:blank") return Verdict::Follow;
        // Only the first attempt ends the process; ending it again could stop the empty page
        // loading in the new one.
        return page_ended ? Verdict::Refuse : Verdict::RefuseAndEnd;
    case PagePhase::Complete:
        break;
    }
    return Verdict::Refuse;
}

PolicyRequest ReadPolicyRequest(WebKitPolicyDecision* decision, int type) {
    PolicyRequest request;
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        request.kind = PolicyRequest::Kind::Response;
        return request;
    }
    // Any type that is neither a response nor a navigation is read as a new window, and so
    // refused.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        request.kind = PolicyRequest::Kind::NewWindow;
        return request;
    }
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* uri_request = webkit_navigation_action_get_request(action);
    const char* uri = uri_request ? webkit_uri_request_get_uri(uri_request) : nullptr;
    // Without an address the request is followed while loading and refused in the other phases.
    request.address = uri ? uri : "";
    return request;
}

} // namespace snapvane
