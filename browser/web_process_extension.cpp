// Loaded by the engine into each page process of a batch pane (never into the program): it tells
// the pane's view which process it is, so that the pane can watch the process's memory from
// outside, where a script that never yields cannot hold the watch up.
#include <webkit2/webkit-web-extension.h>

#include <unistd.h>

namespace {

void OnPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    webkit_web_page_send_message_to_view(
        page,
        webkit_user_message_new("snapvane-process",
                                g_variant_new_int32(static_cast<gint32>(getpid()))),
        nullptr, nullptr, nullptr);
}

} // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    g_signal_connect(extension, "page-created", G_CALLBACK(OnPageCreated), nullptr);
}
