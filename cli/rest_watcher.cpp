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
// Quiet needed after the last resource arrived, for what it brings to show (as the frames' scripts
// need after what they see). What arrived before the load had the load's handlers run after it: a
// style sheet they switch on asks for what it brings within the frames' next check or two, and
// half the quiet covers that.
constexpr int kQuietMs = 100;
constexpr int kQuietBeforeLoadMs = 50;
// How long all of a page with frames must stay at rest before it counts: a frame replacing its
// document says it is gone, and then, a moment later, that its new one is busy. A page without
// frames has no such moment (its own document stays: the main frame does not navigate after the
// load) and counts at once.
constexpr int kAgreeMs = 20;

// Resources the page never finishes loading by design: sound and video, streams of events.
bool EndlessType(const char* type) {
    return type && (g_str_has_prefix(type, "video/") || g_str_has_prefix(type, "audio/") ||
                    g_str_has_prefix(type, "text/event-stream") ||
                    g_str_has_prefix(type, "application/vnd.apple.mpegurl") ||
                    g_str_has_prefix(type, "application/x-mpegurl") ||
                    g_str_has_prefix(type, "application/dash+xml"));
}

} // namespace

RestWatcher::RestWatcher(WebKitWebView* view, const PageRecipe& recipe)
    : view_(view), options_(recipe) {
    if (options_.capture_at != PageRecipe::CaptureAt::Rest) return;
    manager_ = webkit_web_view_get_user_content_manager(view_);
    message_handler_ = g_signal_connect(manager_, "script-message-received::snapvaneRest",
                                        G_CALLBACK(OnMessage), this);
    webkit_user_content_manager_register_script_message_handler(manager_, kHandlerName);
    // The script is a function of the limit: called at once, it leaves no name in the page.
    const std::string source = std::string("(") + kRestWatcherScript + ")(" +
                               std::to_string(options_.rest_limit_ms) + ");";
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager_, script);
    webkit_user_script_unref(script);
    resource_handler_ =
        g_signal_connect(view_, "resource-load-started", G_CALLBACK(OnResourceStarted), this);
}

RestWatcher::~RestWatcher() {
    Stop();
    ForgetResources();
    if (manager_) {
        g_signal_handler_disconnect(view_, resource_handler_);
        g_signal_handler_disconnect(manager_, message_handler_);
        webkit_user_content_manager_unregister_script_message_handler(manager_, kHandlerName);
        webkit_user_content_manager_remove_all_scripts(manager_);
    }
}

void RestWatcher::DocumentCommitted() {
    rested_ = false;
    frames_.clear();
    top_.clear();
    had_frames_ = false;
    loops_.clear();
    // Resources are kept: the engine may tell of the new document's first ones before its commit,
    // and those of the document before end (cancelled) as it goes.
    agreed_.disconnect();
}

void RestWatcher::NewPage() {
    ForgetResources();
    DocumentCommitted();
}

void RestWatcher::ForgetResources() {
    for (auto& [resource, waited] : resources_) {
        g_signal_handlers_disconnect_by_data(resource, this);
        g_object_unref(resource);
    }
    resources_.clear();
    quiet_.disconnect();
    quiet_until_ = {};
}

void RestWatcher::OnResourceStarted(WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest*,
                                    void* self) {
    Guarded([=] {
        auto* watcher = static_cast<RestWatcher*>(self);
        if (watcher->resources_.count(resource)) return;
        watcher->resources_[resource] = true;
        g_object_ref(resource);
        g_signal_connect(resource, "finished", G_CALLBACK(OnResourceFinished), self);
        g_signal_connect(resource, "notify::response", G_CALLBACK(OnResourceResponse), self);
        watcher->Reconsider();
    });
}

void RestWatcher::OnResourceResponse(WebKitWebResource* resource, GParamSpec*, void* self) {
    Guarded([=] {
        auto* watcher = static_cast<RestWatcher*>(self);
        WebKitURIResponse* response = webkit_web_resource_get_response(resource);
        const auto found = watcher->resources_.find(resource);
        if (response && found != watcher->resources_.end() &&
            EndlessType(webkit_uri_response_get_mime_type(response))) {
            found->second = false;
            watcher->Reconsider();
        }
    });
}

// Also after a failure: the engine says finished then too.
void RestWatcher::OnResourceFinished(WebKitWebResource* resource, void* self) {
    Guarded([=] {
        auto* watcher = static_cast<RestWatcher*>(self);
        const auto found = watcher->resources_.find(resource);
        if (found == watcher->resources_.end()) return;
        watcher->resources_.erase(found);
        g_signal_handlers_disconnect_by_data(resource, self);
        g_object_unref(resource);
        // The page's own document, and what ended before its load, are part of the load.
        const bool of_the_load =
            !watcher->waiting_ || resource == webkit_web_view_get_main_resource(watcher->view_);
        const auto now = std::chrono::steady_clock::now();
        watcher->quiet_until_ =
            std::max(watcher->quiet_until_,
                     now + std::chrono::milliseconds(of_the_load ? kQuietBeforeLoadMs : kQuietMs));
        watcher->quiet_.disconnect();
        watcher->quiet_ = Glib::signal_timeout().connect(
            [watcher] {
                Guarded([watcher] { watcher->Reconsider(); });
                return false;
            },
            static_cast<unsigned>(
                std::chrono::duration_cast<std::chrono::milliseconds>(watcher->quiet_until_ - now)
                    .count()) +
                1);
        watcher->Reconsider();
    });
}

bool RestWatcher::AtRest() const {
    const auto top = frames_.find(top_);
    if (top == frames_.end() || !top->second.at_rest) return false;
    for (const auto& [token, frame] : frames_)
        if (!frame.at_rest) return false;
    for (const auto& [resource, waited] : resources_) {
        const char* uri = webkit_web_resource_get_uri(resource);
        if (waited && !(uri && loops_.count(uri))) return false;
    }
    return std::chrono::steady_clock::now() >= quiet_until_;
}

// All of the page must stay at rest a moment before it counts.
void RestWatcher::Reconsider() {
    if (rested_) return;
    if (!AtRest()) {
        agreed_.disconnect();
        return;
    }
    if (agreed_.connected()) return;
    agreed_ = Glib::signal_timeout().connect(
        [this] {
            Guarded([this] {
                if (rested_ || !AtRest()) return;
                rested_ = true;
                limit_.disconnect();
                CheckReady();
            });
            return false;
        },
        had_frames_ ? kAgreeMs : 0);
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
        Reconsider();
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
    agreed_.disconnect();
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

// "busy|rest|gone TOKEN top|frame ADDRESS" or "loop TOKEN ADDRESS" (rest_watcher.js).
void RestWatcher::Heard(WebKitJavascriptResult* message) {
    JSCValue* value = webkit_javascript_result_get_js_value(message);
    if (!jsc_value_is_string(value)) return;
    char* text = jsc_value_to_string(value);
    const std::string said = text;
    g_free(text);
    const std::size_t first = said.find(' ');
    const std::size_t second = first == std::string::npos ? first : said.find(' ', first + 1);
    if (second == std::string::npos) return;
    const std::string what = said.substr(0, first);
    const std::string token = said.substr(first + 1, second - first - 1);
    const std::string rest = said.substr(second + 1);
    if (what == "loop") {
        loops_.insert(rest);
        Reconsider();
        return;
    }
    const bool top = rest.starts_with("top ");
    if (!top && !rest.starts_with("frame ")) return;
    if (top && token != top_) {
        // Only the document shown counts: a page before it (whose limit passed) may still speak.
        const char* shown = webkit_web_view_get_uri(view_);
        if (!shown || rest.substr(4) != shown || what == "gone") return;
        frames_.erase(top_);
        top_ = token;
    }
    if (!top) had_frames_ = true;
    if (what == "gone")
        frames_.erase(token);
    else if (what == "busy" || what == "rest")
        frames_[token] = Frame{top, what == "rest"};
    Reconsider();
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
