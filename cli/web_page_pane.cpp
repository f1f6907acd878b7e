#include "cli/web_page_pane.h"

#include "cli/display_loss.h"
#include "rules/page_address.h"

#include <glibmm/main.h>
#include <libsoup/soup.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>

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

// Measures what the drawing of the document takes, from its top: the document's height and, with
// a selector, the box of the first element it selects (null when none does), in CSS pixels.
constexpr const char* kMeasureScript = R"js(
window.scrollTo(0, 0);
const root = document.documentElement, body = document.body;
const height = Math.max(root ? root.scrollHeight : 0, body ? body.scrollHeight : 0);
if (selector === "") return {height, box: []};
const element = document.querySelector(selector);
if (!element) return {height, box: null};
const r = element.getBoundingClientRect();
return {height, box: [r.left + scrollX, r.top + scrollY, r.width, r.height]};
)js";

// How often a drawing asks whether the page has its new size.
constexpr int kSizedPollMs = 20;

// Runs the page's own script (--javascript) as a script of the page's, in its global scope; a
// promise it ends on is waited for.
constexpr const char* kPageScript = "return (0, eval)(code);";

// The style sheet of --hide: every element it selects hidden, whatever the page says.
std::string HidingStyle(const std::string& selector) {
    return selector + " { visibility: hidden !important; }";
}

SoupCookie* NewCookie(const Cookie& cookie) {
    SoupCookie* made = soup_cookie_new(cookie.name.c_str(), cookie.value.c_str(),
                                       cookie.domain.c_str(), cookie.path.c_str(), -1);
    soup_cookie_set_secure(made, cookie.secure);
    soup_cookie_set_http_only(made, cookie.http_only);
    if (cookie.expires > 0) {
        GDateTime* expires = g_date_time_new_from_unix_utc(cookie.expires);
        soup_cookie_set_expires(made, expires);
        g_date_time_unref(expires);
    }
    return made;
}

// Where an address's server is: its scheme, host (an internationalized one in the ASCII form that
// the engine gives its addresses) and port, in lower case ("" for none).
std::string OriginOf(const std::string& address) {
    const std::optional<AddressParts> parts = ParseAddress(address);
    if (!parts) return {};
    std::string host = parts->host.value_or("");
    if (char* ascii = g_hostname_to_ascii(host.c_str())) {
        host = ascii;
        g_free(ascii);
    }
    std::string origin = parts->scheme + "://" + host + ":" + std::to_string(parts->port);
    std::transform(origin.begin(), origin.end(), origin.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return origin;
}

// What is waited for of the engine: the pane, and which of its loads asked.
struct Waiting {
    WebPagePane* pane;
    unsigned long load;
    std::function<void()> then;
    int left = 1;
};

} // namespace

WebPagePane::WebPagePane(const BatchOptions& options, PaneListener& listener, MemoryWatch& memory)
    : options_(options), recipe_(options.recipe), listener_(listener), memory_(memory),
      errors_([this](std::exception_ptr error) { listener_.HandlerFailed(error); }) {
    pane_ = std::make_unique<PaneContext>(
        options, errors_,
        PaneContext::Owner{[this](TWebBrowser& browser) { Attach(browser); },
                           [this](TWebBrowser& browser) { Detach(browser); }});
}

WebPagePane::~WebPagePane() {
    ++load_; // what the engine still answers is for nobody
    CancelScript();
    if (scale_script_) webkit_user_script_unref(scale_script_);
    for (WebKitUserStyleSheet* sheet : style_sheets_)
        webkit_user_style_sheet_unref(sheet);
    pane_.reset(); // it lets go of its view through Detach: before anything Detach uses goes
}

void WebPagePane::Attach(TWebBrowser& browser) {
    WebKitWebView* view = browser.WebView();
    rest_ = std::make_unique<RestWatcher>(view, recipe_);
    load_event_ = std::make_unique<LoadEventWatch>(view);
    // The browser's own signals run guarded, into errors_ (PaneContext sets its HandlerError).
    browser.OnNavigateComplete2.connect([this](TWebBrowser*, const std::string& uri) {
        headers_origin_.clear();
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
            // A process that crashed may have gone with its display, the run's end.
            if (reason == WEBKIT_WEB_PROCESS_CRASHED) DisplayLoss::GoneOnAsking();
            // The memory watch ends a process as a crash would.
            const bool over_limit = pane->process_ > 0 && pane->memory_.Ended(pane->process_);
            pane->ProcessIs(0);
            pane->Guard([=] {
                pane->listener_.ProcessEnded(over_limit ? ProcessEnd::OverMemoryLimit
                                                        : EndOf(reason));
            });
        }),
        this);
    g_signal_connect(
        view, "user-message-received",
        G_CALLBACK(+[](WebKitWebView*, WebKitUserMessage* message, gpointer self) -> gboolean {
            if (g_strcmp0(webkit_user_message_get_name(message), "snapvane-process") != 0)
                return FALSE;
            GVariant* process = webkit_user_message_get_parameters(message);
            if (process && g_variant_is_of_type(process, G_VARIANT_TYPE_INT32))
                static_cast<WebPagePane*>(self)->ProcessIs(g_variant_get_int32(process));
            return TRUE;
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
                         if (allowed && pane->HeadersRedirected(decision, type)) return TRUE;
                         if (allowed && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
                             pane->going_on_ = true;
                         if (allowed) return FALSE; // the engine goes on as it would
                         webkit_policy_decision_ignore(decision);
                         return TRUE;
                     }),
                     this);
}

bool WebPagePane::HeadersRedirected(WebKitPolicyDecision* decision, int type) {
    if (headers_origin_.empty() || type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        return false;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* target = request ? webkit_uri_request_get_uri(request) : nullptr;
    // Before the page's document is committed, a redirect is its own.
    if (!webkit_navigation_action_is_redirect(action) || !target ||
        OriginOf(target) == headers_origin_)
        return false;
    headers_origin_.clear();
    // The page's headers (a login's token, say) are for its own server, and the engine would send
    // them on: the page fails instead, saying where it went.
    webkit_policy_decision_ignore(decision);
    Guard([&] {
        listener_.LoadFailed("The page redirects to another server (" + AddressForShow(target) +
                             "), which its --header values are not for: give that address");
    });
    return true;
}

void WebPagePane::ProcessIs(pid_t process) {
    if (process_ > 0) memory_.Forget(process_);
    process_ = process;
    if (process_ > 0) memory_.Watch(process_);
}

void WebPagePane::Detach(TWebBrowser& browser) {
    g_signal_handlers_disconnect_by_data(browser.WebView(), this);
    ProcessIs(0);
    load_event_.reset();
    rest_.reset();
}

void WebPagePane::Load(const PageTask& task) {
    // Without its display, a page process cannot start: the run is stopping, the page gets no row.
    if (DisplayLoss::Gone()) return;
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
    }
    // Nothing the pages before had under way counts any more.
    rest_->NewPage();
    ++load_;
    CancelScript();
    Show();
}

void WebPagePane::Show() {
    WebKitWebView* view = pane_->View();
    // The pane's CSS pixels, each drawn as scale × scale device pixels.
    // The engine takes a new size to the page in its own time: a drawing waits for it (WhenSized).
    resized_ =
        pane_->SetSize({recipe_.pane.width * recipe_.scale, recipe_.pane.height * recipe_.scale}) ||
        webkit_web_view_get_zoom_level(view) != recipe_.scale;
    webkit_web_view_set_zoom_level(view, recipe_.scale);
    webkit_settings_set_user_agent(webkit_web_view_get_settings(view),
                                   recipe_.user_agent.empty() ? nullptr
                                                              : recipe_.user_agent.c_str());
    // The pane's own scripts and style sheets are put in anew for each page, and only they are
    // taken away: the view's others are other parts' (the rest watcher's, the load event's).
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
    for (WebKitUserStyleSheet* sheet : style_sheets_) {
        webkit_user_content_manager_remove_style_sheet(content, sheet);
        webkit_user_style_sheet_unref(sheet);
    }
    style_sheets_.clear();
    const auto add_style = [this, content](const std::string& text, WebKitUserStyleLevel level) {
        style_sheets_.push_back(webkit_user_style_sheet_new(
            text.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, level, nullptr, nullptr));
        webkit_user_content_manager_add_style_sheet(content, style_sheets_.back());
    };
    if (!recipe_.style.text.empty()) add_style(recipe_.style.text, WEBKIT_USER_STYLE_LEVEL_AUTHOR);
    if (!recipe_.hide.empty()) add_style(HidingStyle(recipe_.hide), WEBKIT_USER_STYLE_LEVEL_USER);
    // The engine zooms for the scale but tells scripts one device pixel per CSS pixel: they are
    // told the scale, so that a canvas they size by it is drawn as sharply as the rest.
    if (scale_script_) {
        webkit_user_content_manager_remove_script(content, scale_script_);
        webkit_user_script_unref(scale_script_);
        scale_script_ = nullptr;
    }
    if (recipe_.scale != 1) {
        const std::string source =
            "Object.defineProperty(window, 'devicePixelRatio', {get: () => " +
            std::to_string(recipe_.scale) + ", configurable: true});";
        scale_script_ =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, scale_script_);
    }
    pane_->SetProxy(recipe_.proxy);

    // The cookies are in the session before the page is asked for.
    headers_origin_ = recipe_.headers.empty() ? "" : OriginOf(recipe_.address);
    auto* waiting = new Waiting{this, load_,
                                [this] {
                                    if (!DisplayLoss::Gone())
                                        pane_->Browser().Navigate(recipe_.address, recipe_.headers);
                                },
                                static_cast<int>(recipe_.cookies.size()) + 1};
    // Each cookie taken, and the loop below: the last of them loads the page, if it is still the
    // pane's.
    static constexpr auto one_done = [](Waiting* done) {
        if (--done->left > 0) return;
        if (done->load == done->pane->load_) done->pane->Guard(done->then);
        delete done;
    };
    WebKitCookieManager* cookies = webkit_website_data_manager_get_cookie_manager(
        webkit_web_view_get_website_data_manager(view));
    for (const Cookie& cookie : recipe_.cookies) {
        SoupCookie* made = NewCookie(cookie);
        webkit_cookie_manager_add_cookie(
            cookies, made, nullptr,
            +[](GObject* manager, GAsyncResult* result, gpointer data) {
                // A cookie the session does not take is left out; the page loads without it.
                webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(manager), result,
                                                        nullptr);
                one_done(static_cast<Waiting*>(data));
            },
            waiting);
        soup_cookie_free(made);
    }
    one_done(waiting);
}

void WebPagePane::CallScript(const char* body, GVariant* arguments, ScriptDone then) {
    CancelScript();
    script_ = g_cancellable_new();
    struct Call {
        WebPagePane* pane;
        GCancellable* cancellable;
        ScriptDone then;
    };
    webkit_web_view_call_async_javascript_function(
        pane_->View(), body, -1, arguments, nullptr, nullptr, script_,
        +[](GObject* view, GAsyncResult* result, gpointer data) {
            auto* call = static_cast<Call*>(data);
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(view), result, &error);
            const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
            std::string json, message;
            if (value) {
                char* text = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
                json = text ? text : "null";
                g_free(text);
                g_object_unref(value);
            } else {
                message = error && error->message ? error->message : "Unknown error";
            }
            if (error) g_error_free(error);
            if (!cancelled) {
                call->pane->script_ = nullptr;
                call->pane->Guard([&] { call->then(json, message); });
            }
            g_object_unref(call->cancellable);
            delete call;
        },
        new Call{this, script_, std::move(then)});
}

void WebPagePane::CancelScript() {
    sized_.disconnect();
    if (!script_) return;
    g_cancellable_cancel(script_);
    script_ = nullptr; // the call's own reference goes with its answer
}

void WebPagePane::AwaitRest(int time_left_ms) {
    const auto wait = [this](int left_ms) {
        // The watcher may call back from the engine's signals or a timer, or at once.
        rest_->Wait(
            left_ms, [this] { Guard([this] { listener_.Rested(); }); },
            [this](const std::string& reason) { Guard([&] { listener_.RestFailed(reason); }); });
    };
    if (recipe_.javascript.text.empty()) return wait(time_left_ms);
    // The page's script first: its rest is what follows the script.
    const auto started = std::chrono::steady_clock::now();
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "code", "s", recipe_.javascript.text.c_str());
    CallScript(kPageScript, g_variant_dict_end(&arguments),
               [this, wait, started, time_left_ms](const std::string&, const std::string& error) {
                   if (!error.empty()) {
                       listener_.RestFailed("The page's --javascript failed: " + error);
                       return;
                   }
                   const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - started)
                                          .count();
                   wait(std::max(1, time_left_ms - static_cast<int>(spent)));
               });
}

void WebPagePane::StopRest() {
    CancelScript();
    if (rest_) rest_->Stop();
}

bool WebPagePane::ConditionMet() const {
    return rest_ && rest_->ConditionMet();
}

void WebPagePane::Draw(Bitmap& page, Drawn done) {
    TWebBrowser& browser = pane_->Browser();
    if (!recipe_.full_page && recipe_.selector.empty()) {
        const auto draw = [this, &page, done] {
            TWebBrowser& shown = pane_->Browser();
            const int width = shown.ClientWidth(), height = shown.ClientHeight();
            page.SetSize(width, height);
            shown.Document().Draw(page, {0, 0, width, height}, done);
        };
        if (resized_)
            WhenSized(recipe_.pane, draw);
        else
            draw();
        return;
    }
    browser.Document(); // throws when there is nothing to draw
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "selector", "s", recipe_.selector.c_str());
    CallScript(kMeasureScript, g_variant_dict_end(&arguments),
               [this, &page, done](const std::string& json, const std::string& error) {
                   std::exception_ptr failure;
                   try {
                       if (!error.empty())
                           throw std::runtime_error(recipe_.selector.empty()
                                                        ? "The document could not be measured: " +
                                                              error
                                                        : "The --selector '" + recipe_.selector +
                                                              "' could not be used: " + error);
                       const nlohmann::json measured = nlohmann::json::parse(json);
                       if (measured.at("box").is_null())
                           throw std::runtime_error("No element matches the --selector '" +
                                                    recipe_.selector + "'");
                       DrawMeasured(page, done, measured.at("height").get<double>(),
                                    measured.at("box").get<std::vector<double>>());
                       return;
                   } catch (const nlohmann::json::exception& bad) {
                       failure = std::make_exception_ptr(
                           std::runtime_error(std::string("The page's measure: ") + bad.what()));
                   } catch (...) {
                       failure = std::current_exception();
                   }
                   done(failure);
               });
}

void WebPagePane::DrawMeasured(Bitmap& page, Drawn done, double document_height,
                               const std::vector<double>& box) {
    const int scale = recipe_.scale;
    const int width = recipe_.pane.width * scale;
    // Down to the element's bottom, or the document's, within the bound; never less than the pane.
    const double bottom = box.size() == 4 ? box[1] + box[3] : document_height;
    const int height =
        std::clamp(static_cast<int>(std::ceil(bottom * scale)), recipe_.pane.height * scale,
                   std::max(kFullPageMaxHeight, recipe_.pane.height * scale));
    pane_->SetSize({width, height});
    DrawRect bounds{0, 0, width, height};
    const PixelSize css{recipe_.pane.width, height / scale};
    if (box.size() == 4) {
        const int left = std::clamp(static_cast<int>(std::floor(box[0] * scale)), 0, width);
        const int top = std::clamp(static_cast<int>(std::floor(box[1] * scale)), 0, height);
        const int right =
            std::clamp(static_cast<int>(std::ceil((box[0] + box[2]) * scale)), left, width);
        const int lowest =
            std::clamp(static_cast<int>(std::ceil((box[1] + box[3]) * scale)), top, height);
        if (right == left || lowest == top)
            throw std::runtime_error("The element the --selector '" + recipe_.selector +
                                     "' selects has no size within the pane's width");
        page.SetSize(right - left, lowest - top);
        bounds = {-left, -top, width - left, height - top};
    } else {
        page.SetSize(width, height);
    }
    WhenSized(
        css, [this, &page, bounds, done] { pane_->Browser().Document().Draw(page, bounds, done); });
}

void WebPagePane::WhenSized(PixelSize css, std::function<void()> then) {
    CallScript("return [innerWidth, innerHeight];", nullptr,
               [this, css, then](const std::string& json, const std::string& error) {
                   if (!error.empty())
                       throw std::runtime_error("The page could not be measured: " + error);
                   const auto size = nlohmann::json::parse(json).get<std::vector<double>>();
                   if (size.size() == 2 && std::abs(size[0] - css.width) <= 1 &&
                       std::abs(size[1] - css.height) <= 1) {
                       resized_ = false;
                       then();
                       return;
                   }
                   // Not there yet: asked again a moment later, within the page's time.
                   sized_.disconnect();
                   sized_ = Glib::signal_timeout().connect(
                       [this, css, then] {
                           Guard([&] { WhenSized(css, then); });
                           return false;
                       },
                       kSizedPollMs);
               });
}

void WebPagePane::CancelDrawing() {
    CancelScript();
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
    ++load_;
    CancelScript();
    // The page process ended with its display: a new one would not start.
    if (DisplayLoss::Gone()) return;
    webkit_web_view_load_uri(pane_->View(), "about:blank");
}

void WebPagePane::Renew() {
    if (DisplayLoss::Gone()) return;
    pane_->ReplaceView();
}

void WebPagePane::Forget(std::function<void()> done) {
    // The session may be made anew, with a view: the pane stays as it is, and busy.
    if (DisplayLoss::Gone()) return;
    pane_->Forget(std::move(done));
}

} // namespace snapvane
