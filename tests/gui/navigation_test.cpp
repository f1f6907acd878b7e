#include "tests/gui/gui_support.h"

namespace snapvane::test {
namespace {

using NavigationTest = FormTest;

// The arithmetic of the percentage is the core's (its own tests cover it); the window puts it in
// the third panel and the gauge while loading, and says "Done" in the first when loading stops.
TEST_F(NavigationTest, ProgressBecomesStatusTextAndGauge) {
    struct Case {
        int progress, max;
        std::string panel2;
        int gauge;
    };
    for (const Case& c : {Case{1, 3, "Loading 33%", 33}, Case{-1, 100, "", 0}}) {
        form->Controls().StatusBar1.SetPanelText(0, "Opening x");
        form->Controls().StatusBar1.SetPanelText(2, "Loading 7%");
        form->LoadGauge().SetPosition(7);
        form->WebBrowser1ProgressChange(c.progress, c.max);
        const bool stopped = c.panel2.empty();
        EXPECT_EQ(form->Controls().StatusBar1.PanelText(0), stopped ? "Done" : "Opening x")
            << c.progress;
        EXPECT_EQ(form->Controls().StatusBar1.PanelText(2), c.panel2) << c.progress;
        EXPECT_EQ(form->LoadGauge().Position(), c.gauge) << c.progress;
        EXPECT_NEAR(DrawnPercent(form->LoadGauge()), c.gauge, 2) << c.progress;
    }
}

TEST_F(NavigationTest, EnterLoadsThePageAndEnablesCapture) {
    LocalServer server({{"/page.html", BlockPage({{0, 0, 50, 50, "#ff0000"}})}});
    const std::string address = server.Url("/page.html");
    std::vector<std::string> seen; // panel texts as each event left them
    form->Controls().WebBrowser1.OnNavigateComplete2.connect([&](TWebBrowser*, const std::string&) {
        seen.push_back(form->Controls().StatusBar1.PanelText(0));
    });
    form->Controls().WebBrowser1.OnProgressChange.connect(
        [&](int, int) { seen.push_back(form->Controls().StatusBar1.PanelText(2)); });
    bool activated = false;
    form->Controls().UrlInput.signal_activate().connect([&] { activated = true; });

    LoadPage(address);
    EXPECT_TRUE(activated); // the box still got its Enter
    EXPECT_NE(std::find(seen.begin(), seen.end(), "Opening " + address), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), "Loading 100%"), seen.end());
    EXPECT_TRUE(form->Controls().CaptureButton.get_sensitive());
    EXPECT_EQ(form->Controls().UrlInput.get_text(), address);
    EXPECT_EQ(form->Controls().StatusBar1.PanelText(0), "Done");
    EXPECT_EQ(form->Controls().StatusBar1.PanelText(2), "");
    EXPECT_EQ(form->LoadGauge().Position(), 0);
}

TEST_F(NavigationTest, ReloadLoadsTheEditedAddress) {
    LocalServer server({{"/one.html", BlockPage({})}, {"/two.html", BlockPage({})}});
    LoadPage(server.Url("/one.html"));
    std::string completed;
    form->Controls().WebBrowser1.OnDocumentComplete.connect(
        [&](TWebBrowser*, const std::string& url) { completed = url; });
    form->Controls().UrlInput.set_text(server.Url("/two.html"));
    form->Controls().ReloadButton.clicked();
    ASSERT_TRUE(PumpUntil([&] { return !completed.empty(); }));
    EXPECT_EQ(completed, server.Url("/two.html"));
    EXPECT_EQ(form->Controls().UrlInput.get_text(), server.Url("/two.html"));
}

TEST_F(NavigationTest, TheStartingTextIsLoadedAsTypedAndFailsLikeAnyPage) {
    std::string navigated;
    form->Controls().WebBrowser1.OnNavigateComplete2.connect(
        [&](TWebBrowser*, const std::string& url) { navigated = url; });
    LoadPage("http://");
    EXPECT_EQ(navigated, "http://");
    EXPECT_EQ(form->Controls().UrlInput.get_text(), "http://");
    EXPECT_TRUE(form->Controls().CaptureButton.get_sensitive());
    EXPECT_EQ(form->Controls().StatusBar1.PanelText(0), "Done");
    EXPECT_TRUE(dialogs->messages.empty());
}

// An address typed without a scheme is taken as https://, in the box at once, and the first panel
// says so; Reload takes a typed local file's path as its file: address.
TEST_F(NavigationTest, AnAddressWithoutASchemeIsHttpsAndAPathItsFile) {
    SilentServer silent; // what the engine says to it tells how it took the address
    const std::string typed = "127.0.0.1:" + std::to_string(silent.Port()) + "/page.html";
    form->Controls().UrlInput.set_text(typed);
    PressEnterIn(form->Controls().UrlInput);
    EXPECT_EQ(form->Controls().UrlInput.get_text(), "https://" + typed);
    EXPECT_EQ(form->Controls().StatusBar1.PanelText(0),
              "'" + typed + "' has no scheme: taken as https://" + typed);
    std::vector<std::string> received;
    ASSERT_TRUE(PumpUntil([&] {
        for (std::string& bytes : silent.Received())
            received.push_back(std::move(bytes));
        return !received.empty() && !received[0].empty();
    }));
    // The engine began a TLS handshake (a record of type 22) with the server.
    EXPECT_EQ(received[0].substr(0, 1), "\x16") << ::testing::PrintToString(received[0]);

    std::string completed;
    form->Controls().WebBrowser1.OnDocumentComplete.connect(
        [&](TWebBrowser*, const std::string& url) { completed = url; });
    const std::string path = TestFile("pages/colours.html");
    form->Controls().UrlInput.set_text(path);
    form->Controls().ReloadButton.clicked();
    ASSERT_TRUE(PumpUntil([&] { return !completed.empty(); }));
    EXPECT_EQ(completed, FileUrl(path));
    EXPECT_EQ(form->Controls().UrlInput.get_text(), FileUrl(path));
}

TEST_F(NavigationTest, AnErrorInAPaneEventHandlerIsReportedAndLoadingGoesOn) {
    form->Controls().WebBrowser1.OnNavigateComplete2.connect(
        [](TWebBrowser*, const std::string&) { throw std::runtime_error("Not today"); });
    LoadPage(FileUrl(TestFile("pages/colours.html")));
    ASSERT_EQ(dialogs->messages.size(), 1u);
    EXPECT_EQ(dialogs->messages[0].text, "Not today.");
    EXPECT_TRUE(form->Controls().CaptureButton.get_sensitive()); // the later events still came
}

} // namespace
} // namespace snapvane::test
