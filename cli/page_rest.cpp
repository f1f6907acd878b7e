#include "cli/page_rest.h"

#include "browser/guarded.h"
#include "cli/rest_settings.h"
#include "rest_watcher_script.h"

#include <glibmm/main.h>
#include <webkit2/webkit2.h>

#include <algorithm>

namespace snapvane {
namespace {

// How long all of a page with frames must stay at rest before it counts: a frame replacing its
// document says it is gone, and then, a moment later, that its new one is busy. A page without
// frames has no such moment (its own document stays: the main frame does not navigate after the
// load) and counts at once.
constexpr int kAgreeMs = 20;

} // namespace

PageRest::PageRest(WebKitWebView* view, int limit_ms)
    : view_(view), limit_ms_(limit_ms), manager_(webkit_web_view_get_user_content_manager(view)),
      resources_(view, [this] { Reconsider(); }) {
    message_handler_ = g_signal_connect(
        manager_, (std::string("script-message-received::") + rest::kHandlerName).c_str(),
        G_CALLBACK(OnMessage), this);
    webkit_user_content_manager_register_script_message_handler(manager_, rest::kHandlerName);
    question_handler_ = g_signal_connect(
        manager_, (std::string("script-message-with-reply-received::") + rest::kAskerName).c_str(),
        G_CALLBACK(OnQuestion), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        manager_, rest::kAskerName, nullptr);
    // The script is a function of its settings: called at once, it leaves no name in the page.
    const std::string source =
        std::string("(") + kRestWatcherScript + ")(" + rest::ScriptSettings(limit_ms_) + ");";
    script_ = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager_, script_);
}

PageRest::~PageRest() {
    Stop();
    g_signal_handler_disconnect(manager_, message_handler_);
    webkit_user_content_manager_unregister_script_message_handler(manager_, rest::kHandlerName);
    g_signal_handler_disconnect(manager_, question_handler_);
    webkit_user_content_manager_unregister_script_message_handler(manager_, rest::kAskerName);
    // Only its own: the view's other scripts are other parts'.
    webkit_user_content_manager_remove_script(manager_, script_);
    webkit_user_script_unref(script_);
}

void PageRest::DocumentCommitted() {
    rested_ = false;
    frames_.clear();
    top_.clear();
    had_frames_ = false;
    loops_.clear();
    // Resources are kept: the engine may tell of the new document's first ones before its commit,
    // and those of the document before end (cancelled) as it goes.
    agreed_.disconnect();
}

void PageRest::NewPage() {
    resources_.Forget();
    DocumentCommitted();
}

void PageRest::Wait(std::function<void()> rested) {
    Stop();
    on_rest_ = std::move(rested);
    resources_.LoadOver(true);
    const char* shown = webkit_web_view_get_uri(view_);
    // Nothing watches an empty page ("about:blank"): it is at rest when loaded.
    if (shown && g_str_has_prefix(shown, "about:")) rested_ = true;
    if (rested_) {
        Rested();
        return;
    }
    Reconsider();
    if (rested_) return;
    limit_ = Glib::signal_timeout().connect(
        [this] {
            Guarded([this] {
                rested_ = true;
                Rested();
            });
            return false;
        },
        std::max(0, limit_ms_));
}

void PageRest::Stop() {
    on_rest_ = nullptr;
    resources_.LoadOver(false);
    limit_.disconnect();
    agreed_.disconnect();
}

// Tells the wait under way, once.
void PageRest::Rested() {
    auto rested = std::move(on_rest_);
    Stop();
    if (rested) rested();
}

bool PageRest::AtRest() const {
    const auto top = frames_.find(top_);
    if (top == frames_.end() || !top->second.at_rest) return false;
    for (const auto& [token, frame] : frames_)
        if (!frame.at_rest) return false;
    return !resources_.Busy(loops_);
}

// All of the page must stay at rest a moment before it counts.
void PageRest::Reconsider() {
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
                Rested();
            });
            return false;
        },
        had_frames_ ? kAgreeMs : 0);
}

// Called by the engine: an error must not cross into it (browser/guarded.h).
void PageRest::OnMessage(WebKitUserContentManager*, WebKitJavascriptResult* message, void* self) {
    Guarded([=] {
        JSCValue* value = webkit_javascript_result_get_js_value(message);
        if (!jsc_value_is_string(value)) return;
        char* text = jsc_value_to_string(value);
        const std::string said = text;
        g_free(text);
        static_cast<PageRest*>(self)->Heard(said);
    });
}

// "frame ADDRESS" (cli/rest/frames.js): answered at once, true when the engine gave up loading the
// address, so that a frame whose load failed (no document of its own will come, and the engine
// tells the frame's element nothing) is not waited for. Any other question is answered false.
int PageRest::OnQuestion(WebKitUserContentManager*, JSCValue* question,
                         WebKitScriptMessageReply* reply, void* self) {
    bool gave_up = false;
    Guarded([&] {
        if (!jsc_value_is_string(question)) return;
        char* text = jsc_value_to_string(question);
        const std::string asked = text;
        g_free(text);
        if (asked.starts_with("frame "))
            gave_up = static_cast<PageRest*>(self)->resources_.GaveUp(asked.substr(6));
    });
    JSCValue* answer = jsc_value_new_boolean(jsc_value_get_context(question), gave_up);
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return TRUE;
}

// "busy|rest|gone TOKEN top|frame ADDRESS" or "loop TOKEN ADDRESS" (cli/rest/frame.js).
void PageRest::Heard(const std::string& said) {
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

} // namespace snapvane
