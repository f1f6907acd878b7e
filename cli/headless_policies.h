#pragma once

typedef struct _WebKitWebView WebKitWebView;

namespace snapvane {

// A pane that nobody looks at answers every question a page asks at once: script dialogs are
// dismissed (a confirm is answered no, a prompt with nothing), permissions are refused, a login is
// not given, and no print, file, colour or full-screen dialog opens. The page goes on as if a
// person had said no.
class HeadlessPolicies {
public:
    explicit HeadlessPolicies(WebKitWebView* view);
    HeadlessPolicies(const HeadlessPolicies&) = delete;
    HeadlessPolicies& operator=(const HeadlessPolicies&) = delete;
};

} // namespace snapvane
