#include "cli/rest_watcher.h"

#include "browser/guarded.h"
#include "rest_watcher_script.h"
#include "rules/time_limit_text.h"

#include <glibmm/main.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace snapvane {
namespace {

constexpr const char* kHandlerName = "snapvaneRest";
// How often the expression of --wait-for is tried.
constexpr int kPollMs = 50;

} // namespace

RestWatcher::RestWatcher(WebKitWebView* view, const BatchOptions& options)
    : view_(view), options_(options) {
    if (options_.capture_at != BatchOptions::CaptureAt::Rest) return;
    manager_ = webkit_web_view_get_user_content_manager(view_);
    message_handler_ = g_signal_connect(manager_, "script-message-received::snapvaneRest",
                                        G_CALLBACK(OnMessage), this);
    webkit_user_content_manager_register_script_message_handler(manager_, kHandlerName);
    // The script is a function of the limit: called at once, it leaves no name in the page.
    const std::string source = std::string("(") + kRestWatcherScript + ")(" +
                               std::to_string(options_.rest_limit_ms) + ");";
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager_, script);
    webkit_user_script_unref(script);
}

RestWatcher::~RestWatcher() {
    Stop();
    if (manager_) {
        g_signal_handler_disconnect(manager_, message_handler_);
        webkit_user_content_manager_unregister_script_message_handler(manager_, kHandlerName);
        webkit_user_content_manager_remove_all_scripts(manager_);
    }
}

void RestWatcher::DocumentCommitted() {
    rested_ = false;
}

void RestWatcher::Wait(int time_left_ms, std::function<void()> ready,
                       std::function<void(const std::string&)> failed) {
    Stop();
    ready_ = std::move(ready);
    failed_ = std::move(failed);
    waiting_ = true;
    condition_met_ = options_.wait_for.empty();
    const char* shown = webkit_web_view_get_uri(view_);
    // Nothing watches an empty page ("about:blank"): it is at rest when loaded.
    if (!manager_ || (shown && g_str_has_prefix(shown, "about:"))) {
        rested_ = true;
    } else if (!rested_) {
        limit_ = Glib::signal_timeout().connect(
            [this] {
                rested_ = true;
                CheckReady();
                return false;
            },
            std::max(0, options_.rest_limit_ms));
    }
    if (!condition_met_) {
        timeout_ = Glib::signal_timeout().connect(
            [this] {
                auto fail = std::move(failed_);
                Stop();
                fail("The page's --wait-for expression was not true within " +
                     TimeLimitText(options_.timeout_ms));
                return false;
            },
            std::max(1, time_left_ms));
        Evaluate();
    }
    CheckReady();
}

void RestWatcher::Stop() {
    waiting_ = false;
    limit_.disconnect();
    timeout_.disconnect();
    poll_.disconnect();
    if (evaluation_) {
        g_cancellable_cancel(evaluation_);
        g_object_unref(evaluation_);
        evaluation_ = nullptr;
    }
}

void RestWatcher::CheckReady() {
    if (!waiting_ || !rested_ || !condition_met_) return;
    auto ready = std::move(ready_);
    Stop();
    ready();
}

// Called by the engine: an error must not cross into it (browser/guarded.h).
void RestWatcher::OnMessage(WebKitUserContentManager*, WebKitJavascriptResult* message,
                            void* self) {
    Guarded([=] { static_cast<RestWatcher*>(self)->Heard(message); });
}

void RestWatcher::Heard(WebKitJavascriptResult* message) {
    JSCValue* value = webkit_javascript_result_get_js_value(message);
    if (!jsc_value_is_string(value)) return;
    // Only the document shown counts: a page before it (whose limit passed) may still speak.
    char* text = jsc_value_to_string(value);
    const char* shown = webkit_web_view_get_uri(view_);
    const bool rest = shown && g_str_has_prefix(text, "rest ") && std::strcmp(text + 5, shown) == 0;
    g_free(text);
    if (!rest || rested_) return;
    rested_ = true;
    limit_.disconnect();
    CheckReady();
}

void RestWatcher::Evaluate() {
    const std::string script = "!!(" + options_.wait_for + "\n)";
    evaluation_ = g_cancellable_new();
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, evaluation_,
                                        OnEvaluated, this);
}

void RestWatcher::OnEvaluated(GObject* view, GAsyncResult* result, void* self) {
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
    // Cancelled: the watcher may be gone.
    if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        g_error_free(error);
        return;
    }
    // An expression that throws (what it reads is not there yet) is not true.
    const bool met = value && jsc_value_to_boolean(value);
    if (value) g_object_unref(value);
    if (error) g_error_free(error);
    // Called by the engine: an error must not cross into it (browser/guarded.h).
    Guarded([=] { static_cast<RestWatcher*>(self)->Evaluated(met); });
}

void RestWatcher::Evaluated(bool met) {
    g_clear_object(&evaluation_);
    if (!waiting_) return;
    if (met) {
        condition_met_ = true;
        timeout_.disconnect();
        CheckReady();
        return;
    }
    poll_ = Glib::signal_timeout().connect(
        [this] {
            Evaluate();
            return false;
        },
        kPollMs);
}

} // namespace snapvane
