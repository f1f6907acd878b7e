#include "cli/load_event_watch.h"

#include "browser/guarded.h"

#include <webkit2/webkit2.h>

#include <cstring>
#include <string>

namespace snapvane {
namespace {

constexpr const char* kWorld = "snapvane";
constexpr const char* kHandler = "snapvaneLoad";
// Says "start" as the document starts, and "load" when its load event runs.
constexpr const char* kScript = R"((() => {
    const say = (what) => window.webkit.messageHandlers.snapvaneLoad.postMessage(what);
    say('start');
    addEventListener('load', () => say('load'), {once: true});
})();)";

} // namespace

LoadEventWatch::LoadEventWatch(WebKitWebView* view)
    : view_(view), manager_(webkit_web_view_get_user_content_manager(view)),
      script_(webkit_user_script_new_for_world(kScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld,
                                               nullptr, nullptr)) {
    handler_ =
        g_signal_connect(manager_, (std::string("script-message-received::") + kHandler).c_str(),
                         G_CALLBACK(OnMessage), this);
    webkit_user_content_manager_register_script_message_handler_in_world(manager_, kHandler,
                                                                         kWorld);
    webkit_user_content_manager_add_script(manager_, script_);
}

LoadEventWatch::~LoadEventWatch() {
    StopSettling();
    g_signal_handler_disconnect(manager_, handler_);
    webkit_user_content_manager_unregister_script_message_handler_in_world(manager_, kHandler,
                                                                           kWorld);
    webkit_user_content_manager_remove_script(manager_, script_);
    webkit_user_script_unref(script_);
}

void LoadEventWatch::Committed() {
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
        if (std::strcmp(text, "start") == 0) watch->started_ = true;
        if (std::strcmp(text, "load") == 0) watch->loaded_ = true;
        g_free(text);
    });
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
