#include "browser/web_browser.h"
#include "tests/gui/gui_support.h"

#include <gtkmm/window.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <climits>

namespace snapvane::test {
namespace {

// The pane alone in a window, with every event it sends written down.
class BrowserTest : public ::testing::Test {
protected:
    explicit BrowserTest(
        TWebBrowser::FailedLoads failed_loads = TWebBrowser::FailedLoads::ShowErrorPage)
        : browser(nullptr, failed_loads) {}

    void SetUp() override {
        window.set_default_size(640, 480);
        window.add(browser);
        window.show_all();
        browser.OnProgressChange.connect([this](int progress, int max) {
            events.push_back("progress " + std::to_string(progress) + "/" + std::to_string(max));
            if (progress <= 0) ++stopped;
        });
        browser.OnNavigateComplete2.connect([this](TWebBrowser* from, const std::string& url) {
            EXPECT_EQ(from, &browser);
            events.push_back("navigate " + url);
        });
        browser.OnDocumentComplete.connect([this](TWebBrowser* from, const std::string& url) {
            EXPECT_EQ(from, &browser);
            events.push_back("document " + url);
        });
        ASSERT_TRUE(PumpUntil([this] { return browser.ClientWidth() == 640; }));
    }

    void Load(const std::string& address) {
        const int before = stopped;
        events.clear();
        browser.Navigate(address);
        ASSERT_TRUE(PumpUntil([&] { return stopped > before; }, 20000)) << address;
    }

    // Has the document draw itself into bounds of surface and waits until it has.
    void DrawInto(Bitmap& surface, const DrawRect& bounds) {
        bool drawn = false;
        std::exception_ptr failure;
        browser.Document().Draw(surface, bounds, [&](std::exception_ptr error) {
            failure = error;
            drawn = true;
        });
        ASSERT_TRUE(PumpUntil([&] { return drawn; }, 20000));
        if (failure) std::rethrow_exception(failure);
    }

    Bitmap Draw() {
        Bitmap page(browser.ClientWidth(), browser.ClientHeight());
        DrawInto(page, {0, 0, page.Width(), page.Height()});
        return page;
    }

    // The events of one load, reduced to their kinds in order, progress values folded into one.
    std::vector<std::string> Kinds() const {
        std::vector<std::string> kinds;
        for (const std::string& event : events) {
            std::string kind = event.substr(0, event.find(' '));
            if (kind == "progress" && event.find(" -1/") != std::string::npos) kind = "stopped";
            if (kinds.empty() || kinds.back() != kind) kinds.push_back(kind);
        }
        return kinds;
    }

    Gtk::Window window;
    TWebBrowser browser;
    std::vector<std::string> events;
    int stopped = 0;
};

TEST_F(BrowserTest, ReportsTheLoadOfALocalPageInOrder) {
    LocalServer server({{"/page.html", BlockPage({{0, 0, 10, 10, "#00ff00"}})}});
    for (const std::string& address :
         {FileUrl(TestFile("pages/colours.html")), server.Url("/page.html")}) {
        Load(address);
        EXPECT_EQ(Kinds(), (std::vector<std::string>{"progress", "navigate", "progress", "document",
                                                     "stopped"}))
            << address;
        EXPECT_NE(std::find(events.begin(), events.end(), "navigate " + address), events.end());
        EXPECT_NE(std::find(events.begin(), events.end(), "document " + address), events.end());
        EXPECT_NE(std::find(events.begin(), events.end(), "progress 10000/10000"), events.end());
    }
}

TEST_F(BrowserTest, DrawsThePageWithItsColours) {
    Load(FileUrl(TestFile("pages/colours.html")));
    const Bitmap page = Draw();
    struct Probe {
        int x, y;
        std::uint8_t blue, green, red;
    };
    // The page: red top-left quarter, green top-right, blue bottom-left, white elsewhere.
    for (const Probe& p : {Probe{10, 10, 0, 0, 255}, Probe{630, 10, 0, 255, 0},
                           Probe{10, 470, 255, 0, 0}, Probe{630, 470, 255, 255, 255}}) {
        const std::uint8_t* pixel = page.Pixel(p.x, p.y);
        EXPECT_EQ((std::vector<int>{pixel[0], pixel[1], pixel[2]}),
                  (std::vector<int>{p.blue, p.green, p.red}))
            << p.x << "," << p.y;
    }
    // Drawn into a part of a larger surface, scaled to fit it; the rest stays as it was.
    Bitmap surface(700, 500);
    DrawInto(surface, {20, 10, 20 + 320, 10 + 240});
    EXPECT_EQ(surface.Pixel(25, 15)[2], 255);  // red, scaled
    EXPECT_EQ(surface.Pixel(335, 15)[1], 255); // green, scaled
    EXPECT_EQ((std::vector<int>{surface.Pixel(5, 5)[0], surface.Pixel(5, 5)[1]}),
              (std::vector<int>{255, 255}));
    // At its own size, shifted up and left and cut by a smaller surface: pixel for pixel.
    Bitmap part(400, 300);
    DrawInto(part, {-10, -20, 630, 460});
    for (const Probe& p :
         {Probe{0, 0, 0, 0, 255}, Probe{309, 10, 0, 0, 255}, Probe{310, 10, 0, 255, 0},
          Probe{0, 219, 0, 0, 255}, Probe{0, 220, 255, 0, 0}, Probe{399, 299, 255, 255, 255}}) {
        const std::uint8_t* pixel = part.Pixel(p.x, p.y);
        EXPECT_EQ((std::vector<int>{pixel[0], pixel[1], pixel[2]}),
                  (std::vector<int>{p.blue, p.green, p.red}))
            << "part " << p.x << "," << p.y;
    }
}

// What the page leaves transparent is drawn on white: a pane with a see-through background under a
// page without one, half-transparent red beside fully transparent parts.
TEST_F(BrowserTest, TransparentPartsAreDrawnOnWhite) {
    auto* view = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(browser.gobj())));
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
    LocalServer server({{"/page.html", BlockPage({{0, 0, 321, 480, "rgba(255,0,0,0.5)"},
                                                  {321, 0, 319, 240, "rgba(0,0,255,1)"}},
                                                 "transparent")}});
    Load(server.Url("/page.html"));
    const Bitmap page = Draw();
    // Half red over white: red in full, half of green and blue (within a step of rounding).
    for (int x : {0, 1, 100, 319, 320}) {
        const std::uint8_t* pixel = page.Pixel(x, 300);
        EXPECT_EQ(pixel[2], 255) << x;
        EXPECT_NEAR(pixel[1], 128, 1) << x;
        EXPECT_NEAR(pixel[0], 128, 1) << x;
    }
    for (int x : {321, 500, 634, 635, 636, 637, 638, 639}) {
        EXPECT_EQ(
            (std::vector<int>{page.Pixel(x, 100)[0], page.Pixel(x, 100)[1], page.Pixel(x, 100)[2]}),
            (std::vector<int>{255, 0, 0}))
            << x;
        EXPECT_EQ(
            (std::vector<int>{page.Pixel(x, 300)[0], page.Pixel(x, 300)[1], page.Pixel(x, 300)[2]}),
            (std::vector<int>{255, 255, 255}))
            << x;
    }
}

TEST_F(BrowserTest, NoDocumentYetCannotBeDrawn) {
    EXPECT_THROW(Draw(), BrowserError);
}

// An error escaping the end of a drawing or a handler of the pane's signals goes to the pane's
// own road when it has one (the batch: that page fails), otherwise to the program's error report
// (the window), and the pane goes on either way.
TEST_F(BrowserTest, AnErrorInAHandlerTakesThePanesRoadOrTheErrorReport) {
    DialogWatcher dialogs;
    std::vector<std::string> taken;
    browser.OnNavigateComplete2.connect(
        [](TWebBrowser*, const std::string&) { throw std::runtime_error("Not when shown"); });
    for (const bool own_road : {true, false}) {
        SCOPED_TRACE(own_road);
        taken.clear();
        dialogs.messages.clear();
        browser.HandlerError = {};
        if (own_road)
            browser.HandlerError = [&](std::exception_ptr error) {
                try {
                    std::rethrow_exception(error);
                } catch (const std::exception& e) {
                    taken.push_back(e.what());
                }
            };
        Load(FileUrl(TestFile("pages/colours.html"))); // the stop after the throw still comes
        bool drawn = false;
        Bitmap page(browser.ClientWidth(), browser.ClientHeight());
        browser.Document().Draw(page, {0, 0, page.Width(), page.Height()}, [&](std::exception_ptr) {
            drawn = true;
            throw std::runtime_error("Not when drawn");
        });
        ASSERT_TRUE(PumpUntil([&] { return drawn; }, 20000));
        const std::vector<std::string> expected = {"Not when shown", "Not when drawn"};
        if (own_road) {
            EXPECT_EQ(taken, expected);
            EXPECT_TRUE(dialogs.messages.empty());
        } else {
            EXPECT_TRUE(taken.empty());
            ASSERT_EQ(dialogs.messages.size(), 2u);
            EXPECT_EQ(dialogs.messages[0].text, "Not when shown.");
            EXPECT_EQ(dialogs.messages[1].text, "Not when drawn.");
            EXPECT_TRUE(dialogs.messages[1].error_icon);
        }
    }
}

TEST_F(BrowserTest, AFailedLoadShowsAnErrorPageAndEndsLikeAnyOther) {
    // A port that just closed refuses connections.
    const std::string refused = LocalServer({}).Url("/");
    for (const std::string& address :
         {refused, std::string("http://"), FileUrl(TestFile("pages/no-such-page.html"))}) {
        Load(address);
        EXPECT_EQ(events.back(), "progress -1/10000") << address;
        EXPECT_NE(std::find(events.begin(), events.end(), "navigate " + address), events.end())
            << address;
        EXPECT_NE(std::find(events.begin(), events.end(), "document " + address), events.end())
            << address;
        // The error page says something: the picture is not a blank page.
        const Bitmap page = Draw();
        int dark = 0;
        for (int y = 0; y < page.Height(); ++y)
            for (int x = 0; x < page.Width(); ++x)
                dark += page.Pixel(x, y)[1] < 128;
        EXPECT_GT(dark, 100) << address;
    }
}

// A pane that shows nothing for a failed load: the pane a batch goes on from at once.
class QuietBrowserTest : public BrowserTest {
protected:
    QuietBrowserTest() : BrowserTest(TWebBrowser::FailedLoads::ShowNothing) {}
};

// The failure is told and the load ends there: no page of the pane's own is committed, which would
// come in the engine's own time and could be taken for the page asked for next.
TEST_F(QuietBrowserTest, AFailedLoadEndsThereAndThePageBeforeStays) {
    LocalServer server({{"/page.html", BlockPage({{0, 0, 640, 480, "#0000ff"}})}});
    std::vector<std::string> errors;
    browser.OnLoadError.connect(
        [&](const std::string& address, const std::string&) { errors.push_back(address); });
    const std::string refused = LocalServer({}).Url("/");
    for (const std::string& address :
         {refused, std::string("http://"), FileUrl(TestFile("pages/no-such-page.html"))}) {
        SCOPED_TRACE(address);
        Load(server.Url("/page.html"));
        errors.clear();
        Load(address);
        EXPECT_EQ(errors, std::vector<std::string>{address});
        EXPECT_EQ(
            std::count_if(events.begin(), events.end(),
                          [](const std::string& event) { return event.starts_with("navigate "); }),
            0)
            << ::testing::PrintToString(events);
        EXPECT_EQ(events.back(), "progress -1/10000");
        const Bitmap page = Draw();
        EXPECT_EQ(std::vector<int>(page.Pixel(320, 240), page.Pixel(320, 240) + 3),
                  (std::vector<int>{255, 0, 0})); // still the blue page
    }
}

TEST_F(BrowserTest, ADownloadIsRefusedAndThePaneStaysUsable) {
    LocalServer server({{"/page.html", BlockPage({{0, 0, 640, 480, "#0000ff"}})},
                        {"/file.bin", std::string(5000, 'x')}});
    Load(server.Url("/page.html"));
    std::vector<std::string> errors;
    browser.OnLoadError.connect([&](const std::string& address, const std::string& reason) {
        errors.push_back(address + ": " + reason);
    });
    browser.Navigate(server.Url("/file.bin"));
    // The pane has had the file and turned it away.
    ASSERT_TRUE(PumpUntil([&] { return !errors.empty(); }, 20000));
    EXPECT_EQ(errors, std::vector<std::string>{server.Url("/file.bin") +
                                               ": The address gives a file to download, not a "
                                               "page to show"});
    EXPECT_EQ(Draw().Pixel(320, 240)[0], 255); // still the blue page
    Load(server.Url("/page.html"));
    EXPECT_EQ(events.back(), "progress -1/10000");
}

TEST_F(BrowserTest, KeepsWorkingAfterThePageProcessCrashes) {
    Load(FileUrl(TestFile("pages/colours.html")));
    auto* view = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(browser.gobj())));
    webkit_web_view_terminate_web_process(view);
    Pump(300);
    Load(FileUrl(TestFile("pages/colours.html")));
    EXPECT_EQ(Draw().Pixel(10, 10)[2], 255);
}

TEST_F(BrowserTest, APageThatOpensAWindowOpensItInThePane) {
    LocalServer server({{"/first.html", "<html><body><script>window.open('/second.html')</script>"},
                        {"/second.html", BlockPage({{0, 0, 640, 480, "#0000ff"}})}});
    // Pages may open windows only on a click by default; here the page may do it at once.
    auto* view = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(browser.gobj())));
    webkit_settings_set_javascript_can_open_windows_automatically(
        webkit_web_view_get_settings(view), TRUE);
    const std::string second = "document " + server.Url("/second.html");
    browser.Navigate(server.Url("/first.html"));
    ASSERT_TRUE(
        PumpUntil([&] { return std::find(events.begin(), events.end(), second) != events.end(); }));
    // No window shown besides the pane's own (the toolkit keeps a hidden one for tooltips once a
    // dialog has been shown in this process).
    const auto windows = Gtk::Window::list_toplevels();
    EXPECT_EQ(std::count_if(windows.begin(), windows.end(),
                            [](Gtk::Window* toplevel) { return toplevel->get_visible(); }),
              1);
    EXPECT_EQ(Draw().Pixel(320, 240)[0], 255);
}

} // namespace
} // namespace snapvane::test
