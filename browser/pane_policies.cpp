#include "browser/pane_policies.h"

#include <webkit2/webkit2.h>

namespace snapvane {
namespace {

// A page that opens a window (a link with a target, window.open) loads in this pane instead.
GtkWidget* OnCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer) {
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    if (const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr; uri && *uri)
        webkit_web_view_load_uri(view, uri);
    return nullptr;
}

// Responses the engine cannot show would become downloads: they are refused.
gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (webkit_response_policy_decision_is_mime_type_supported(response)) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
    webkit_download_cancel(download);
}

} // namespace

PanePolicies::PanePolicies(WebKitWebView* view, WebKitWebContext* context) {
    g_signal_connect(view, "create", G_CALLBACK(OnCreate), nullptr);
    g_signal_connect(view, "decide-policy", G_CALLBACK(OnDecidePolicy), nullptr);
    // Panes may share a context: its downloads are refused once, not once for each pane.
    if (!g_object_get_data(G_OBJECT(context), "snapvane-refuses-downloads")) {
        g_object_set_data(G_OBJECT(context), "snapvane-refuses-downloads", context);
        g_signal_connect(context, "download-started", G_CALLBACK(OnDownloadStarted), nullptr);
    }
    // After a crash of the page process the engine starts a new one with the next load; the pane
    // keeps showing the last picture until then.
}

} // namespace snapvane
