/*
 * Answers the engine's requests to navigate, open a window or accept a response, from the page's
 * phase and the address alone. It keeps no state: the caller passes in whether the page's process
 * was already ended.
 */
#include "page/navigation_gate.h"

#include <algorithm>
#include <string_view>

namespace snapvane {
namespace {

// Whether address starts with prefix, in any case (prefix in lower case).
bool StartsWithLower(std::string_view address, std::string_view prefix) {
    // The length is tested first, as std::equal would otherwise read past the end of a shorter
    // address.
    return address.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), address.begin(), [](char lower, char c) {
               return lower == (c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
           });
}

} // namespace

bool IsFileAddress(const std::string& address) {
    return StartsWithLower(address, "file:");
}

Verdict DecideNavigation(PagePhase phase, const PolicyRequest& request,
                         const std::string& task_address, bool page_ended) {
    switch (request.kind) {
    case PolicyRequest::Kind::Response:
        return phase == PagePhase::Complete && request.main_frame ? Verdict::Refuse
                                                                  : Verdict::Follow;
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
        // An exact match: "about:blank#x" does not pass.
        if (request.address == "about:blank") return Verdict::Follow;
        // The first stray navigation ends the process; later ones, with page_ended set, are merely
        // refused.
        return page_ended ? Verdict::Refuse : Verdict::RefuseAndEnd;
    case PagePhase::Complete:
        break;
    }
    if (IsFileAddress(request.address) || StartsWithLower(request.address, "about:"))
        return Verdict::Refuse;
    return Verdict::Follow;
}

} // namespace snapvane
