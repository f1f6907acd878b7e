#include "tests/gui/gui_support.h"

#include <climits>

namespace snapvane::test {
namespace {

using NavigationTest = FormTest;

TEST_F(NavigationTest, ProgressBecomesStatusTextAndGauge) {
    struct Case {
        int progress, max;
        std::string panel2;
        int gauge;
    };
    const Case cases[] = {
        {1, 3, "Loading 33%", 33},
        {150, 100, "Loading 100%", 100},
        {INT_MAX, INT_MAX, "Loading 100%", 100}, // no overflow on the way
        {INT_MAX - 1, INT_MAX, "Loading 99%", 99},
        {-1, 100, "", 0},
        {0, 100, "", 0},
        {5, 0, "", 0},
        {5, -3, "", 0},
    };
    for (const Case& c : cases) {
        form->Controls().StatusBar1.SetPanelText(0, "Opening x");
        form->Controls().StatusBar1.SetPanelText(2, "Loading 7%");
        form->LoadGauge().SetPosition(7);
        form->WebBrowser1ProgressChange(c.progress, c.max);
        const bool stopped = c.panel2.empty();
        EXPECT_EQ(form->Controls().StatusBar1.PanelText(0), stopped ? "Done" : "Opening x")
            << c.progress;
        EXPECT_EQ(form->Controls().StatusBar1.PanelText(2), c.panel2) << c.progress << "/" << c.max;
        EXPECT_EQ(form->LoadGauge().Position(), c.gauge) << c.progress << "/" << c.max;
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
