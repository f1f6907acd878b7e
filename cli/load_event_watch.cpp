#include "cli/load_event_watch.h"

#include "browser/guarded.h"

#include <webkit2/webkit2.h>

#include <string>

namespace snapvane {
namespace {

// The world of the settling's question alone, where the page's scripts cannot reach it: made only
// for a document that left before its load. The script below in a world of its own, and in the
// empty page between pages too, was a third of the page processes' script work of a run.
constexpr const char* kWorld = "snapvane";
// The documents watched: pages of the web and local files, not the empty page.
constexpr const char* kWatched[] = {"http://*/*", "https://*/*", "file://*/*", nullptr};
constexpr const char* kHandler = "snapvaneLoad";
// Says "start TOKEN" as the document starts, and "load TOKEN" when its load event runs. It runs in
// the page's world before the page's scripts, with what it needs saved then, and its listener is
// the first of the window's load: a page can neither stop the word nor say it for the watch (it
// does not know the token; the watch takes the first "start" of a document alone).
constexpr const char* kScript = R"((() => {
    const handler = window.webkit.messageHandlers.snapvaneLoad;
    const post = handler.postMessage, apply = Reflect.apply;
    const token = Math.random().toString(36).slice(2) + performance.now().toString(36);
    const say = (what) => apply(post, handler, [what + ' ' + token]);
    say('start');
    apply(EventTarget.prototype.addEventListener, window,
          ['load', () => say('load'), {once: true, capture: true}]);
})();)";

} // namespace

LoadEventWatch::LoadEventWatch(WebKitWebView* view)
    : view_(view), manager_(webkit_web_view_get_user_content_manager(view)),
      script_(webkit_user_script_new(kScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWatched,
                                     nullptr)) {
    handler_ =
        g_signal_connect(manager_, (std::string("script-message-received::") + kHandler).c_str(),
                         G_CALLBACK(OnMessage), this);
    webkit_user_content_manager_register_script_message_handler(manager_, kHandler);
    webkit_user_content_manager_add_script(manager_, script_);
}

LoadEventWatch::~LoadEventWatch() {
    StopSettling();
    g_signal_handler_disconnect(manager_, handler_);
    webkit_user_content_manager_unregister_script_message_handler(manager_, kHandler);
    webkit_user_content_manager_remove_script(manager_, script_);
    webkit_user_script_unref(script_);
}

void LoadEventWatch::Committed() {
    token_.clear();
    started_ = loaded_ = false;
    StopSettling();
}

// The engine's messages come in the order the page's process sent them: a document's "start" and
// "load" before the engine says its load was over, and none of a document before its commit.
void LoadEventWatch::OnMessage(WebKitUserContentManager*, WebKitJavascriptResult* message,
                               void* self) {
    Guarded([=] {
        auto* watch = static_cast<LoadEventWatch*>(self);
        JSCValue* value = webkit_javascript_result_get_js_value(message);
        if (!jsc_value_is_string(value)) return;
        char* text = jsc_value_to_string(value);
        const std::string said = text;
        g_free(text);
        watch->Heard(said);
    });
}

// "start TOKEN" or "load TOKEN": the document's first start gives its token, which its load must
// bring.
void LoadEventWatch::Heard(const std::string& said) {
    const std::size_t space = said.find(' ');
    if (space == std::string::npos) return;
    const std::string what = said.substr(0, space), token = said.substr(space + 1);
    if (what == "start" && !started_) {
        started_ = true;
        token_ = token;
    } else if (what == "load" && started_ && token == token_) {
        loaded_ = true;
    }
}

// The page's process answers once a timer of its own has run: it runs after the move's, which the
// page's script set before the load was over, and what that asked of the view (the navigation's
// policy) comes before the answer. A plain round trip is not enough: the question may be taken up
// before the move's timer.
void LoadEventWatch::Settle(std::function<void()> done) {
    StopSettling();
    settled_ = std::move(done);
    settling_ = g_cancellable_new();
    webkit_web_view_call_async_javascript_function(
        view_, "await new Promise((done) => setTimeout(done, 0)); return 0;", -1, nullptr, kWorld,
        nullptr, settling_, OnSettled, this);
}

void LoadEventWatch::OnSettled(GObject* view, GAsyncResult* result, void* self) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view),
                                                                            result, &error);
    const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    if (value) g_object_unref(value);
    if (error) g_error_free(error);
    if (cancelled) return; // the watch may be gone
    auto* watch = static_cast<LoadEventWatch*>(self);
    g_clear_object(&watch->settling_);
    const std::function<void()> done = std::move(watch->settled_);
    watch->settled_ = {};
    if (done) done();
}

void LoadEventWatch::StopSettling() {
    settled_ = {};
    if (!settling_) return;
    g_cancellable_cancel(settling_);
    g_clear_object(&settling_);
}

} // namespace snapvane
