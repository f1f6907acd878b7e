// The rest watcher in a pane's view, beside what other parts of the pane put there.
#include "browser/web_browser.h"
#include "cli/page_rest.h"
#include "cli/rest_settings.h"
#include "tests/gui/gui_support.h"

#include <gtkmm/window.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <set>

namespace snapvane::test {
namespace {

// A watcher that goes takes its own script out of the view's pages, and nothing else: another
// part's script stays, and the watcher made after it is the only one that speaks for a page.
TEST(PageRestTest, TakesAwayItsOwnScriptAndNoOther) {
    LocalServer server(
        {{"/page.html", std::string("<!DOCTYPE html><title>page</title><body>Page")}});
    Gtk::Window window;
    TWebBrowser browser;
    window.add(browser);
    window.show_all();
    WebKitWebView* view = browser.WebView();
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
    // Another part's script, which marks each page's title.
    WebKitUserScript* other = webkit_user_script_new(
        "addEventListener('DOMContentLoaded', () => { document.title += ' marked'; });",
        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
        nullptr);
    webkit_user_content_manager_add_script(content, other);
    webkit_user_script_unref(other);
    // The watchers' word on the page's document, by the token of each script that said it.
    std::set<std::string> speakers;
    const gulong heard = g_signal_connect(
        content, (std::string("script-message-received::") + rest::kHandlerName).c_str(),
        G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer data) {
            char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(message));
            const std::string said = text;
            g_free(text);
            // "busy|rest|gone TOKEN top ADDRESS"
            const std::size_t token = said.find(' ') + 1;
            const std::size_t end = said.find(' ', token);
            if (said.compare(end, 5, " top ") == 0)
                static_cast<std::set<std::string>*>(data)->insert(said.substr(token, end - token));
        }),
        &speakers);

    auto watcher = std::make_unique<PageRest>(view, 3000);
    watcher.reset(); // as a pane's watcher goes when a page is to be watched otherwise
    watcher = std::make_unique<PageRest>(view, 3000);
    bool finished = false;
    browser.OnDocumentComplete.connect(
        [&](TWebBrowser*, const std::string& address) { finished = !address.empty(); });
    browser.Navigate(server.Url("/page.html"));
    const auto title = [view] {
        const char* shown = webkit_web_view_get_title(view);
        return std::string(shown ? shown : "");
    };
    EXPECT_TRUE(PumpUntil([&] { return finished && title() == "page marked"; }, 20000)) << title();
    // The engine tells a document's messages before its load is over: both scripts' would be in.
    EXPECT_EQ(speakers.size(), 1u) << ::testing::PrintToString(speakers);
    g_signal_handler_disconnect(content, heard);
}

} // namespace
} // namespace snapvane::test
