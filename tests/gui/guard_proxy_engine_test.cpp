#include "browser/guard_proxy.h"
#include "tests/support/event_loop.h"
#include "tests/support/local_server.h"

#include <gtest/gtest.h>
#include <gtkmm/offscreenwindow.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

namespace snapvane {
namespace {

using test::LocalServer;

// The engine's network reaches everything through the guard: a page on an allowed address, and
// what it asks of a denied one in every way a page can (a picture, a frame, a script, a style
// sheet, fetch, XMLHttpRequest, a web socket, a beacon, a form sent to it, a redirect of its own
// server's), and the denied server never hears of it.
TEST(GuardProxyEngineTest, NothingAPageAsksReachesADeniedAddress) {
    LocalServer denied({{"/", std::string("denied")}}, {}, "127.0.0.2");
    const std::string there = "http://127.0.0.2:" + std::to_string(denied.Port());
    LocalServer page(
        {{"/page.html", "<!doctype html><title>p</title><link rel=stylesheet href='" + there +
                            "/style.css'>"
                            "<img src='" +
                            there + "/picture.png'><iframe src='" + there +
                            "/frame.html'></iframe>"
                            "<iframe src='/moved'></iframe><script src='" +
                            there +
                            "/script.js'></script>"
                            "<form id=f method=post action='" +
                            there +
                            "/form' target=sink></form>"
                            "<iframe name=sink></iframe><script>"
                            "fetch('" +
                            there +
                            "/fetch').catch(() => {});"
                            "const x = new XMLHttpRequest(); x.open('GET', '" +
                            there +
                            "/xhr'); x.send();"
                            "try { new WebSocket('ws://127.0.0.2:" +
                            std::to_string(denied.Port()) +
                            "/ws'); }"
                            " catch (e) {}"
                            "navigator.sendBeacon('" +
                            there +
                            "/beacon', 'x');"
                            "document.getElementById('f').submit();"
                            "</script>"}});
    page.Respond("/moved", [&](const std::string&) {
        return "HTTP/1.1 302 Found\r\nLocation: " + there +
               "/moved\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    });
    std::vector<GuardProxy::Refusal> refusals;
    AddressGuard guard;
    guard.Allow(*ParseIpNetwork("127.0.0.1"));
    GuardProxy proxy(guard,
                     [&](const GuardProxy::Refusal& refusal) { refusals.push_back(refusal); });

    WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
    WebKitNetworkProxySettings* settings =
        webkit_network_proxy_settings_new(proxy.Uri("pane").c_str(), nullptr);
    webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
                                                           settings);
    webkit_network_proxy_settings_free(settings);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    Gtk::OffscreenWindow window;
    GtkWidget* view = webkit_web_view_new_with_context(context);
    gtk_widget_set_size_request(view, 320, 240);
    gtk_container_add(GTK_CONTAINER(window.gobj()), view);
    window.show_all();
    bool finished = false;
    g_signal_connect(view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, bool* done) {
                         if (event == WEBKIT_LOAD_FINISHED) *done = true;
                     }),
                     &finished);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), page.Url("/page.html").c_str());
    ASSERT_TRUE(test::PumpUntil([&] { return finished; }, 30000));
    // Every connection the page tried to the denied server was refused and told, the redirect's
    // too (each of them a connection of its own, or one kept open for several).
    ASSERT_TRUE(test::PumpUntil([&] { return refusals.size() >= 3; }, 30000));
    test::Pump(500);
    EXPECT_TRUE(denied.Requests().empty());
    for (const GuardProxy::Refusal& refusal : refusals) {
        EXPECT_EQ(refusal.user, "pane");
        EXPECT_EQ(refusal.host, "127.0.0.2");
        EXPECT_EQ(refusal.why, "127.0.0.2 is loopback");
    }
    // The page itself, and the redirect's first step, came through.
    std::vector<std::string> asked;
    for (const std::string& request : page.Requests())
        asked.push_back(request.substr(0, request.find("\r\n")));
    EXPECT_NE(std::find(asked.begin(), asked.end(), "GET /page.html HTTP/1.1"), asked.end());
    EXPECT_NE(std::find(asked.begin(), asked.end(), "GET /moved HTTP/1.1"), asked.end());
    window.remove();
    g_object_unref(context);
}

} // namespace
} // namespace snapvane
