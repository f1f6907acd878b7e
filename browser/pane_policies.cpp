#include "browser/pane_policies.h"

#include "browser/guarded.h"
#include "rules/page_message.h"

#include <webkit2/webkit2.h>

namespace snapvane {
namespace {

// A dialog that comes while an address has waited this long to load means that the page keeps the
// engine from loading it: a script opening dialogs in a loop.
constexpr gint64 kHeldBackUs = 1000 * 1000;
// How long a requested address counts as waiting. Some addresses never start a load of their own (a
// jump within the page), so the wait is not open-ended.
constexpr gint64 kWaitUs = 10 * 1000 * 1000;
// How long a page that stopped answering (the engine says so after some seconds of its own) may
// take to answer again when no address waits for it, before it is stopped.
constexpr guint kGraceMs = 7000;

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

// A javascript: address runs in the current page and loads nothing.
bool IsScript(const std::string& address) {
    const std::size_t start = address.find_first_not_of(" \t\r\n");
    return start != std::string::npos &&
           g_ascii_strncasecmp(address.c_str() + start, "javascript:", 11) == 0;
}

} // namespace

PanePolicies::PanePolicies(WebKitWebView* view, WebKitWebContext* context, Pane pane)
    : view_(view), pane_(std::move(pane)) {
    g_signal_connect(view, "create", G_CALLBACK(OnCreate), nullptr);
    g_signal_connect(view, "decide-policy", G_CALLBACK(OnDecidePolicy), nullptr);
    // Panes may share a context: its downloads are refused once, not once for each pane.
    if (!g_object_get_data(G_OBJECT(context), "snapvane-refuses-downloads")) {
        g_object_set_data(G_OBJECT(context), "snapvane-refuses-downloads", context);
        g_signal_connect(context, "download-started", G_CALLBACK(OnDownloadStarted), nullptr);
    }
    // After a crash of the page process the engine starts a new one with the next load; the pane
    // keeps showing the last picture until then.

    g_signal_connect(view, "script-dialog",
                     G_CALLBACK(+[](WebKitWebView*, WebKitScriptDialog* dialog, gpointer self) {
                         auto* policies = static_cast<PanePolicies*>(self);
                         // Answered with its default even after an error: the page goes on.
                         bool answered = true;
                         Guarded([&] { answered = policies->OnScriptDialog(dialog); },
                                 policies->pane_.error);
                         return answered ? TRUE : FALSE;
                     }),
                     this);
    g_signal_connect(view, "notify::is-web-process-responsive",
                     G_CALLBACK(+[](WebKitWebView*, GParamSpec*, gpointer self) {
                         auto* policies = static_cast<PanePolicies*>(self);
                         Guarded([=] { policies->OnResponsiveChanged(); }, policies->pane_.error);
                     }),
                     this);
    g_signal_connect(view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                         if (event == WEBKIT_LOAD_STARTED)
                             static_cast<PanePolicies*>(self)->OnLoadStarted();
                     }),
                     this);
}

PanePolicies::~PanePolicies() {
    g_signal_handlers_disconnect_by_data(view_, this);
    if (stop_source_) g_source_remove(stop_source_);
    if (grace_source_) g_source_remove(grace_source_);
    if (report_source_) g_source_remove(report_source_);
}

void PanePolicies::NavigationRequested(const std::string& address) {
    requested_ = IsScript(address) ? std::string() : address;
    requested_at_ = g_get_monotonic_time();
    // A page in its grace time is not waited for once a new address is asked for.
    if (grace_source_ && !requested_.empty()) StopSoon();
}

std::string PanePolicies::Waiting() const {
    if (requested_.empty() || g_get_monotonic_time() - requested_at_ > kWaitUs) return {};
    return requested_;
}

void PanePolicies::OnLoadStarted() {
    requested_.clear();
}

bool PanePolicies::OnScriptDialog(WebKitScriptDialog* dialog) {
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
        Report(PageMessageText(webkit_script_dialog_get_message(dialog)));
        break;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
        webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
        break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
        break; // no text: the page gets null, as when the user cancels
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
        webkit_script_dialog_confirm_set_confirmed(dialog, TRUE); // leave the page
        break;
    }
    if (!Waiting().empty() && g_get_monotonic_time() - requested_at_ >= kHeldBackUs) StopSoon();
    return true; // answered: the dialog closes when this returns
}

void PanePolicies::OnResponsiveChanged() {
    if (webkit_web_view_get_is_web_process_responsive(view_)) {
        if (grace_source_) g_source_remove(grace_source_);
        grace_source_ = 0;
        return;
    }
    if (!Waiting().empty()) {
        StopSoon();
        return;
    }
    if (grace_source_) return;
    grace_source_ = g_timeout_add(
        kGraceMs,
        [](gpointer self) -> gboolean {
            auto* policies = static_cast<PanePolicies*>(self);
            policies->grace_source_ = 0;
            if (!webkit_web_view_get_is_web_process_responsive(policies->view_))
                policies->StopSoon();
            return G_SOURCE_REMOVE;
        },
        this);
}

void PanePolicies::StopSoon() {
    if (stop_source_) return;
    stop_source_ = g_idle_add(
        [](gpointer self) -> gboolean {
            auto* policies = static_cast<PanePolicies*>(self);
            policies->stop_source_ = 0;
            Guarded([=] { policies->Stop(); }, policies->pane_.error);
            return G_SOURCE_REMOVE;
        },
        this);
}

void PanePolicies::Stop() {
    if (grace_source_) g_source_remove(grace_source_);
    grace_source_ = 0;
    const char* uri = webkit_web_view_get_uri(view_);
    const std::string stopped = uri && *uri ? uri : "about:blank";
    const std::string waiting = Waiting();
    requested_.clear();
    webkit_web_view_terminate_web_process(view_);
    Report(kStoppedText);
    if (!waiting.empty())
        webkit_web_view_load_uri(view_, waiting.c_str()); // in a new process
    else
        pane_.show_error(stopped, kStoppedText);
}

// Texts go out from the main loop, the latest one only: a page may send thousands a second.
void PanePolicies::Report(const std::string& text) {
    report_text_ = text;
    if (report_source_) return;
    report_source_ = g_idle_add(
        [](gpointer self) -> gboolean {
            auto* policies = static_cast<PanePolicies*>(self);
            policies->report_source_ = 0;
            Guarded([=] { policies->pane_.report(policies->report_text_); }, policies->pane_.error);
            return G_SOURCE_REMOVE;
        },
        this);
}

} // namespace snapvane
