#pragma once

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;

namespace snapvane {

// What the pane allows a page to do beyond showing itself: a page that asks for a new window opens
// in the same pane, downloads are refused, and a crashed page process is replaced on the next load.
class PanePolicies {
public:
    PanePolicies(WebKitWebView* view, WebKitWebContext* context);
    PanePolicies(const PanePolicies&) = delete;
    PanePolicies& operator=(const PanePolicies&) = delete;
};

} // namespace snapvane
