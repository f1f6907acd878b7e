#include "cli/headless_policies.h"

#include <webkit2/webkit2.h>

#include <initializer_list>

namespace snapvane {
namespace {

// A handler that says "handled" for a signal with the given arguments after the view.
template <typename... Arguments> gboolean Handled(WebKitWebView*, Arguments...) {
    return TRUE;
}

gboolean DenyPermission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    webkit_permission_request_deny(request);
    return TRUE;
}

// A page behind a login shows what the server sends without one (its "401" page), as a page
// with any other error status does.
gboolean GoOnWithoutLogin(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer) {
    webkit_authentication_request_authenticate(request, nullptr);
    return TRUE;
}

} // namespace

HeadlessPolicies::HeadlessPolicies(WebKitWebView* view) {
    // Returning "handled" without keeping the request answers it with its default: an alert is
    // closed, a confirm says no, a prompt gives nothing, a file chooser is cancelled.
    for (const char* signal :
         {"script-dialog", "run-file-chooser", "print", "run-color-chooser", "show-notification"})
        g_signal_connect(view, signal, G_CALLBACK((Handled<gpointer, gpointer>)), nullptr);
    g_signal_connect(view, "enter-fullscreen", G_CALLBACK((Handled<gpointer>)), nullptr);
    g_signal_connect(view, "show-option-menu",
                     G_CALLBACK((Handled<gpointer, gpointer, gpointer, gpointer>)), nullptr);
    g_signal_connect(view, "context-menu",
                     G_CALLBACK((Handled<gpointer, gpointer, gpointer, gpointer>)), nullptr);
    g_signal_connect(view, "permission-request", G_CALLBACK(DenyPermission), nullptr);
    g_signal_connect(view, "authenticate", G_CALLBACK(GoOnWithoutLogin), nullptr);
}

} // namespace snapvane
