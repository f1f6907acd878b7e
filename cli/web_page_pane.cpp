#include "cli/web_page_pane.h"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

namespace snapvane {
namespace {

// The engine's question as the navigation gate reads it.
PolicyRequest ReadPolicyRequest(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    PolicyRequest request;
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        request.kind = PolicyRequest::Kind::Response;
        request.main_frame = webkit_response_policy_decision_is_main_frame_main_resource(
            WEBKIT_RESPONSE_POLICY_DECISION(decision));
        return request;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        request.kind = PolicyRequest::Kind::NewWindow;
        return request;
    }
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* uri_request = webkit_navigation_action_get_request(action);
    const char* uri = uri_request ? webkit_uri_request_get_uri(uri_request) : nullptr;
    request.address = uri ? uri : "";
    return request;
}

ProcessEnd EndOf(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
        return ProcessEnd::OverMemoryLimit;
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
        return ProcessEnd::EndedByPane;
    default:
        return ProcessEnd::Crashed;
    }
}

} // namespace

WebPagePane::WebPagePane(const BatchOptions& options, PaneListener& listener)
    : options_(options), recipe_(options.recipe), listener_(listener),
      errors_([this](std::exception_ptr error) { listener_.HandlerFailed(error); }) {
    pane_ = std::make_unique<PaneContext>(
        options, errors_,
        PaneContext::Owner{[this](TWebBrowser& browser) { Attach(browser); },
                           [this](TWebBrowser& browser) { Detach(browser); }});
}

WebPagePane::~WebPagePane() {
    pane_.reset(); // it lets go of its view through Detach: before anything Detach uses goes
}

void WebPagePane::Attach(TWebBrowser& browser) {
    WebKitWebView* view = browser.WebView();
    rest_ = std::make_unique<RestWatcher>(view, recipe_);
    load_event_ = std::make_unique<LoadEventWatch>(view);
    // The browser's own signals run guarded, into errors_ (PaneContext sets its HandlerError).
    browser.OnNavigateComplete2.connect([this](TWebBrowser*, const std::string& uri) {
        rest_->DocumentCommitted();
        load_event_->Committed();
        listener_.Committed(uri);
    });
    browser.OnDocumentComplete.connect([this](TWebBrowser*, const std::string& uri) {
        PageFacts facts = Facts();
        facts.address = uri;
        if (!load_event_->LeftBeforeLoad()) {
            listener_.LoadFinished(facts);
            return;
        }
        // Whether the engine goes where the page sent itself is known once the page's process
        // has done what it began.
        going_on_ = false;
        load_event_->Settle([this, facts]() mutable {
            facts.left_before_load = true;
            facts.going_on = going_on_;
            Guard([&] { listener_.LoadFinished(facts); });
        });
    });
    browser.OnLoadError.connect(
        [this](const std::string&, const std::string& reason) { listener_.LoadFailed(reason); });
    g_signal_connect(
        view, "web-process-terminated",
        G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
            auto* pane = static_cast<WebPagePane*>(self);
            pane->Guard([=] { pane->listener_.ProcessEnded(EndOf(reason)); });
        }),
        this);
    g_signal_connect(view, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer self) -> gboolean {
                         auto* pane = static_cast<WebPagePane*>(self);
                         // An error turns the page away as a refusal does.
                         bool allowed = false;
                         pane->Guard([&] {
                             allowed = pane->listener_.Allows(ReadPolicyRequest(decision, type));
                         });
                         if (allowed && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
                             pane->going_on_ = true;
                         if (allowed) return FALSE; // the engine goes on as it would
                         webkit_policy_decision_ignore(decision);
                         return TRUE;
                     }),
                     this);
}

void WebPagePane::Detach(TWebBrowser& browser) {
    g_signal_handlers_disconnect_by_data(browser.WebView(), this);
    load_event_.reset();
    rest_.reset();
}

void WebPagePane::Load(const PageTask& task) {
    const bool watched_alike = task.recipe.capture_at == recipe_.capture_at &&
                               task.recipe.rest_limit_ms == recipe_.rest_limit_ms;
    recipe_ = task.recipe;
    pane_->NoteAddress(recipe_.address);
    // The pane has no view only when making one failed after the last page: it tries again.
    pane_->EnsureView();
    // The watcher waits as it was made to: a page taken otherwise gets one of its own.
    if (!watched_alike) {
        rest_.reset();
        rest_ = std::make_unique<RestWatcher>(pane_->View(), recipe_);
        load_event_->Reinstall(); // the old watcher took every script of the view with it
    }
    pane_->SetSize(recipe_.pane);
    // Nothing the pages before had under way counts any more.
    rest_->NewPage();
    pane_->Browser().Navigate(recipe_.address);
}

void WebPagePane::AwaitRest(int time_left_ms) {
    // The watcher may call back from the engine's signals or a timer, or at once.
    rest_->Wait(
        time_left_ms, [this] { Guard([this] { listener_.Rested(); }); },
        [this](const std::string& reason) { Guard([&] { listener_.RestFailed(reason); }); });
}

void WebPagePane::StopRest() {
    if (rest_) rest_->Stop();
}

bool WebPagePane::ConditionMet() const {
    return rest_ && rest_->ConditionMet();
}

void WebPagePane::Draw(Bitmap& page, Drawn done) {
    TWebBrowser& browser = pane_->Browser();
    const int width = browser.ClientWidth(), height = browser.ClientHeight();
    page.SetSize(width, height);
    browser.Document().Draw(page, {0, 0, width, height}, std::move(done));
}

void WebPagePane::CancelDrawing() {
    pane_->Browser().CancelDrawing();
}

PageFacts WebPagePane::Facts() const {
    PageFacts facts;
    WebKitWebView* view = pane_->View();
    if (const char* uri = webkit_web_view_get_uri(view)) facts.address = uri;
    if (const char* title = webkit_web_view_get_title(view)) facts.title = title;
    // The main document's answer, where it came by HTTP; its address is the one after redirects.
    WebKitWebResource* document = webkit_web_view_get_main_resource(view);
    WebKitURIResponse* response = document ? webkit_web_resource_get_response(document) : nullptr;
    const char* answered = response ? webkit_uri_response_get_uri(response) : nullptr;
    if (answered && (g_str_has_prefix(answered, "http:") || g_str_has_prefix(answered, "https:"))) {
        facts.address = answered;
        facts.http_status = static_cast<int>(webkit_uri_response_get_status_code(response));
        facts.status_text = soup_status_get_phrase(facts.http_status);
    }
    return facts;
}

bool WebPagePane::Loading() const {
    return webkit_web_view_is_loading(pane_->View());
}

bool WebPagePane::Responsive() const {
    return webkit_web_view_get_is_web_process_responsive(pane_->View());
}

void WebPagePane::EndProcess() {
    webkit_web_view_terminate_web_process(pane_->View());
}

void WebPagePane::ShowEmptyPage() {
    webkit_web_view_load_uri(pane_->View(), "about:blank");
}

void WebPagePane::Renew() {
    pane_->ReplaceView();
}

void WebPagePane::Forget(std::function<void()> done) {
    pane_->Forget(std::move(done));
}

} // namespace snapvane
