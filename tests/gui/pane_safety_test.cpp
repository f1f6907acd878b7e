// Hostile pages: whatever a page does, the pane stays usable and the window keeps working.
#include "browser/pane_policies.h"
#include "tests/gui/gui_support.h"

#include <webkit2/webkit2.h>

#include <chrono>
#include <iostream>

namespace snapvane::test {
namespace {

const std::string kRedPage = BlockPage({{0, 0, 640, 480, "#ff0000"}});
// A page whose script never ends, from shortly after it has loaded. Right before the endless loop
// it asks for /busy and waits for the answer, so the server knows when the loop has begun.
const std::string kHangPage =
    "<html><body>busy<script>setTimeout(() => { const busy = new XMLHttpRequest();"
    "busy.open('GET', '/busy', false); busy.send(); while (true) {} }, 100)</script></body></html>";

class PaneSafetyTest : public FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        form->Controls().WebBrowser1.OnStatusTextChange.connect(
            [this](const std::string& text) { status_texts.push_back(text); });
        form->Controls().WebBrowser1.OnDocumentComplete.connect(
            [this](TWebBrowser*, const std::string& url) { completed.push_back(url); });
    }

    WebKitWebView* View() {
        return WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(form->Controls().WebBrowser1.gobj())));
    }

    // The result of script in the pane's page, as text.
    std::string Evaluate(const std::string& script) {
        struct Result {
            std::string text;
            bool done = false;
        } result;
        webkit_web_view_evaluate_javascript(
            View(), script.c_str(), -1, nullptr, nullptr, nullptr,
            [](GObject* view, GAsyncResult* async, gpointer data) {
                auto* out = static_cast<Result*>(data);
                if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(
                        WEBKIT_WEB_VIEW(view), async, nullptr)) {
                    char* text = jsc_value_to_string(value);
                    out->text = text;
                    g_free(text);
                    g_object_unref(value);
                }
                out->done = true;
            },
            &result);
        EXPECT_TRUE(PumpUntil([&] { return result.done; }));
        return result.text;
    }

    // Types address into the box, presses Enter and waits until that document is complete;
    // returns how long that took in milliseconds.
    long long Go(const std::string& address) {
        const auto start = std::chrono::steady_clock::now();
        completed.clear();
        form->Controls().UrlInput.set_text(address);
        PressEnterIn(form->Controls().UrlInput);
        EXPECT_TRUE(PumpUntil(
            [&] {
                return !completed.empty() && completed.back() == address &&
                       !form->LoadGauge().Position();
            },
            20000))
            << address;
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - start)
            .count();
    }

    // A key press for the page, which the engine waits for the page's process to answer.
    void PressKeyInPage() { PressKeyIn(GTK_WIDGET(View()), GDK_KEY_a); }

    // Waits until the hang page on server has begun its endless loop.
    static void WaitUntilBusy(const LocalServer& server) {
        ASSERT_TRUE(PumpUntil(
            [&] {
                for (const std::string& request : server.Requests())
                    if (request.starts_with("GET /busy ")) return true;
                return false;
            },
            20000));
    }

    bool Said(const std::string& text) const {
        return std::find(status_texts.begin(), status_texts.end(), text) != status_texts.end();
    }

    // Capture works and shows the red page.
    void ExpectRedCapture() {
        Capture();
        ASSERT_EQ(form->Model().BmpSize(), 32454);
        const std::uint8_t* pixel = form->Model().MiniBitmap()->Pixel(60, 45);
        EXPECT_EQ((std::vector<int>{pixel[0], pixel[1], pixel[2]}), (std::vector<int>{0, 0, 255}));
    }

    std::vector<std::string> status_texts;
    std::vector<std::string> completed;
};

TEST_F(PaneSafetyTest, AnEndlessScriptIsStoppedAndTheNextAddressLoads) {
    LocalServer server({{"/hang.html", kHangPage}, {"/busy", "busy"}, {"/red.html", kRedPage}});
    Go(server.Url("/hang.html"));
    WaitUntilBusy(server);
    const long long ms = Go(server.Url("/red.html"));
    std::cout << "[ figure ] a new address after an endless script loaded in " << ms << " ms\n";
    EXPECT_TRUE(Said(PanePolicies::kStoppedText));
    EXPECT_EQ(form->Controls().UrlInput.get_text(), server.Url("/red.html"));
    ExpectRedCapture();
    EXPECT_TRUE(dialogs->messages.empty());
}

TEST_F(PaneSafetyTest, AStoppedPageWithNothingWaitingShowsWhy) {
    LocalServer server({{"/hang.html", kHangPage}, {"/busy", "busy"}});
    const std::string hung = server.Url("/hang.html");
    Go(hung);
    WaitUntilBusy(server);
    // A key press for the page: it is not answered, and the engine notices.
    completed.clear();
    PressKeyInPage();
    ASSERT_TRUE(PumpUntil([&] { return !completed.empty(); }, 20000));
    EXPECT_EQ(completed.back(), hung);
    EXPECT_EQ(form->Controls().UrlInput.get_text(), hung);
    EXPECT_EQ(form->Controls().StatusBar1.PanelText(0), "Done");
    const std::string shown = Evaluate("document.body.innerText");
    EXPECT_NE(shown.find(hung), std::string::npos) << shown;
    EXPECT_NE(shown.find(PanePolicies::kStoppedText), std::string::npos) << shown;
}

// A page busy for a few seconds, as a page is on a loaded machine, is not stopped for it when no
// address waits: once it answers again it stays.
TEST_F(PaneSafetyTest, APageSlowToAnswerIsNotStopped) {
    LocalServer server(std::map<std::string, std::string>{
        {"/slow.html", "<html><body>slow<script>setTimeout(() => { const busy = new "
                       "XMLHttpRequest(); busy.open('GET', '/busy', false); busy.send(); "
                       "const end = Date.now() + 5000; while (Date.now() < end) {} "
                       "document.title = 'back'; }, 100)</script></body></html>"},
        {"/busy", "busy"}});
    const std::string slow = server.Url("/slow.html");
    Go(slow);
    WaitUntilBusy(server);
    bool went_unresponsive = false;
    const gulong handler =
        g_signal_connect(View(), "notify::is-web-process-responsive",
                         G_CALLBACK(+[](WebKitWebView* view, GParamSpec*, gpointer flag) {
                             if (!webkit_web_view_get_is_web_process_responsive(view))
                                 *static_cast<bool*>(flag) = true;
                         }),
                         &went_unresponsive);
    PressKeyInPage();
    ASSERT_TRUE(PumpUntil([&] { return went_unresponsive; }, 20000));
    ASSERT_TRUE(
        PumpUntil([&] { return webkit_web_view_get_is_web_process_responsive(View()); }, 20000));
    g_signal_handler_disconnect(View(), handler);
    EXPECT_EQ(Evaluate("document.title"), "back");
    EXPECT_FALSE(Said(PanePolicies::kStoppedText));
}

TEST_F(PaneSafetyTest, AlertsInALoopDoNotHoldThePane) {
    LocalServer server(
        {{"/alerts.html", "<html><body><script>setTimeout(() => { for (let i = 0; ; ++i) "
                          "alert('hello\\n' + i); }, 100)</script></body></html>"},
         {"/red.html", kRedPage}});
    Go(server.Url("/alerts.html"));
    ASSERT_TRUE(PumpUntil([&] {
        return form->Controls().StatusBar1.PanelText(0).rfind("The page says: hello ", 0) == 0;
    }));
    const long long ms = Go(server.Url("/red.html"));
    std::cout << "[ figure ] a new address after alerts in a loop loaded in " << ms << " ms\n";
    EXPECT_TRUE(Said(PanePolicies::kStoppedText));
    ExpectRedCapture();
    EXPECT_TRUE(dialogs->messages.empty());
}

TEST_F(PaneSafetyTest, ScriptDialogsAreAnsweredWithoutWaiting) {
    LocalServer server(
        {{"/ask.html", "<html><body><script>"
                       "document.title = [confirm('Sure?'), prompt('Name?', 'someone')].join();"
                       "alert('Asked');"
                       "onbeforeunload = (e) => { e.preventDefault(); return 'Stay?'; };"
                       "</script></body></html>"},
         {"/red.html", kRedPage}});
    Go(server.Url("/ask.html"));
    ASSERT_TRUE(PumpUntil([&] { return Said("The page says: Asked"); }));
    EXPECT_EQ(Evaluate("document.title"), "false,"); // confirm: no; prompt: null

    // An address typed as a script runs in the page; its alert goes to the status line too, and
    // the page is not stopped for it.
    status_texts.clear();
    form->Controls().UrlInput.set_text("javascript:alert(1)");
    PressEnterIn(form->Controls().UrlInput);
    ASSERT_TRUE(PumpUntil([&] { return Said("The page says: 1"); }));
    Pump(1200);
    Evaluate("alert(2)"); // a dialog long after the address was asked for
    ASSERT_TRUE(PumpUntil([&] { return Said("The page says: 2"); }));
    EXPECT_EQ(Evaluate("document.title"), "false,"); // still the same page

    // The page asks before it is left: it is left.
    Go(server.Url("/red.html"));
    EXPECT_FALSE(Said(PanePolicies::kStoppedText));
    ExpectRedCapture();
    EXPECT_TRUE(dialogs->messages.empty());
}

TEST_F(PaneSafetyTest, ABlockedPortGivesTheErrorPageAndKeepsTheAddress) {
    for (const std::string& address :
         {std::string("http://127.0.0.1:1/"), std::string("http://127.0.0.1:9/page.html")}) {
        SCOPED_TRACE(address);
        std::vector<std::string> opened;
        sigc::connection watch = form->Controls().WebBrowser1.OnNavigateComplete2.connect(
            [&](TWebBrowser*, const std::string& url) { opened.push_back(url); });
        Go(address);
        watch.disconnect();
        EXPECT_EQ(opened, std::vector<std::string>{address}); // no about:blank on the way
        EXPECT_EQ(form->Controls().UrlInput.get_text(), address);
        EXPECT_EQ(form->Controls().StatusBar1.PanelText(0), "Done");
        const std::string shown = Evaluate("document.body.innerText");
        EXPECT_NE(shown.find(address), std::string::npos) << shown;
        EXPECT_NE(shown.find("restricted network port"), std::string::npos) << shown;
    }
}

} // namespace
} // namespace snapvane::test
