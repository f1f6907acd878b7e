/*
 * Checks the main window from outside: the layout, the starting state, resizing, the About box,
 * error reporting and Exit. Each test gets a fresh form from the fixture, drives it through its
 * public controls, then reads back widget places, texts and model values. Places are relative to
 * the client area below the menu bar, so the menu's height doesn't enter into them. Message boxes
 * are answered and recorded by the fixture's dialog watcher, and the tests inspect that record.
 */
#include "rules/version.h"
#include "tests/gui/gui_support.h"

namespace snapvane::test {
namespace {

using MainWindowTest = FormTest;

// One row of the layout table. It refers to the live widget, so rows must not outlive the form.
struct Place {
    const char* name;
    Gtk::Widget& widget;
    std::vector<int> expected; // x, y, width, height in the client area
};

// The expected numbers fit together: heights 35 + 484 + 19 fill the 538 of the client area, and
// widths 161 + 644 fill its 805. A change to one band therefore means changing its neighbours'
// rows too.
TEST_F(MainWindowTest, EveryControlSitsAtItsDesignedPlace) {
    TForm1Controls& f = form->Controls();
    EXPECT_EQ(PlaceOf(f.ClientArea), (std::vector<int>{0, 0, 805, 538}));
    const Place places[] = {
        {"Splitter1", f.Splitter1, {0, 0, 805, 35}},
        {"StatusBar1", f.StatusBar1, {0, 519, 805, 19}},
        {"Splitter2", f.Splitter2, {0, 35, 161, 484}},
        {"Panel1", f.Panel1, {161, 35, 644, 484}},
        {"WebBrowser1", f.WebBrowser1, {163, 37, 640, 480}},
        {"StaticText2", f.StaticText2, {13, 9, 66, 20}},
        {"UrlInput", f.UrlInput, {120, 8, 663, 21}},
        {"ReloadButton", f.ReloadButton, {10, 48, 63, 25}},
        {"CaptureButton", f.CaptureButton, {82, 48, 63, 25}},
        {"StaticText1", f.StaticText1, {10, 91, 58, 17}},
        {"Bevel1", f.Bevel1, {30, 113, 122, 92}},
        {"BmpImage", f.BmpImage, {31, 114, 120, 90}},
        {"Label3", f.Label3, {5, 151, 23, 13}},
        {"SpeedButton1", f.SpeedButton1, {81, 209, 20, 22}},
        {"Bevel2", f.Bevel2, {30, 235, 122, 92}},
        {"JpgImage", f.JpgImage, {31, 236, 120, 90}},
        {"Label4", f.Label4, {6, 270, 20, 13}},
        {"Label1", f.Label1, {29, 333, 96, 13}},
        {"ScrollBar1", f.ScrollBar1, {29, 349, 121, 16}},
        {"GrayScaleCheckBox", f.GrayScaleCheckBox, {29, 373, 97, 17}},
        {"ProgEncodeCheckBox", f.ProgEncodeCheckBox, {29, 392, 124, 17}},
        {"GroupBox1", f.GroupBox1, {8, 414, 147, 97}},
        // Inside the group box, 8, 414 from the client area's corner.
        {"StaticText3", f.StaticText3, {8 + 6, 414 + 32, 30, 17}},
        {"bmpsizeBar", f.bmpsizeBar, {8 + 40, 414 + 32, 100, 16}},
        {"StaticText4", f.StaticText4, {8 + 6, 414 + 69, 34, 17}},
        {"jpgsizeBar", f.jpgsizeBar, {8 + 40, 414 + 69, 100, 16}},
        // The gauge in status panel 1, placed by the creation handler.
        {"LoadGauge", form->LoadGauge(), {504, 519 + 4, 94, 13}},
    };
    // A mismatch doesn't stop the loop, so one run reports every misplaced control by name.
    for (const Place& place : places)
        EXPECT_EQ(PlaceOf(place.widget), place.expected) << place.name;
    // Auto-sized labels: only their corner is fixed.
    EXPECT_EQ(PlaceOf(f.Label2)[0], 125);
    EXPECT_EQ(PlaceOf(f.Label2)[1], 333);
    EXPECT_EQ(PlaceOf(f.lbmpsize)[0], 8 + 48);
    EXPECT_EQ(PlaceOf(f.ljpgsize)[1], 414 + 56);
}

TEST_F(MainWindowTest, StartsWithQualityEightyAndNothingToCaptureOrSave) {
    TForm1Controls& f = form->Controls();
    EXPECT_EQ(form->get_title(), "HTML Snapvane");
    EXPECT_FALSE(f.CaptureButton.get_sensitive());
    EXPECT_FALSE(f.SaveScreenshot1.get_sensitive());
    // The element type is spelled out because pointers to different widget classes would not
    // deduce to one list type.
    for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{
             &f.ReloadButton, &f.UrlInput, &f.SpeedButton1, &f.ScrollBar1, &f.GrayScaleCheckBox,
             &f.ProgEncodeCheckBox, &f.Exit1, &f.About1, &f.File1})
        EXPECT_TRUE(w->get_sensitive());
    EXPECT_EQ(f.CaptureButton.get_label(), "Capture ");
    EXPECT_EQ(f.UrlInput.get_text(), "http://");
    EXPECT_EQ(f.ScrollBar1.get_value(), 80);
    EXPECT_EQ(form->Model().JpegQuality(), 80);
    EXPECT_EQ(f.Label2.get_text(), "80%");
    EXPECT_EQ(f.lbmpsize.get_text(), "");
    EXPECT_EQ(f.ljpgsize.get_text(), "");
    EXPECT_EQ(form->LoadGauge().Position(), 0);
    EXPECT_EQ(form->LoadGauge().Max(), 100);
    EXPECT_EQ(form->Model().BmpSize(), 0);
    EXPECT_EQ(form->Model().JpgSize(), 0);
    EXPECT_FALSE(f.GrayScaleCheckBox.get_active());
    EXPECT_FALSE(f.ProgEncodeCheckBox.get_active());
    EXPECT_FALSE(f.SpeedButton1.get_can_focus());
    // Any one of the three existing is enough to fail this.
    EXPECT_FALSE(form->Model().PageBitmap() || form->Model().MiniBitmap() ||
                 form->Model().JpegImage());
}

TEST_F(MainWindowTest, ResizingGivesTheBrowserAllExtraRoom) {
    TForm1Controls& f = form->Controls();
    // The window's height includes the menu bar, whose height is known only once laid out, so it
    // is measured and added to get a client area of exactly 1005 by 638.
    const int menu = f.MainMenu1.get_allocated_height();
    form->resize(805 + 200, menu + 538 + 100);
    // A resize takes effect only as events are handled; reading places before the new width
    // arrives would give the old layout.
    ASSERT_TRUE(PumpUntil([&] { return f.ClientArea.get_allocated_width() == 1005; }));
    EXPECT_EQ(PlaceOf(f.ClientArea), (std::vector<int>{0, 0, 1005, 638}));
    EXPECT_EQ(PlaceOf(f.Splitter1), (std::vector<int>{0, 0, 1005, 35}));
    // The bar keeps its height and moves down with the bottom edge: 638 - 19 = 619.
    EXPECT_EQ(PlaceOf(f.StatusBar1), (std::vector<int>{0, 619, 1005, 19}));
    EXPECT_EQ(PlaceOf(f.Splitter2), (std::vector<int>{0, 35, 161, 584}));
    // Takes the whole growth: 640 + 200 = 840 and 480 + 100 = 580.
    EXPECT_EQ(PlaceOf(f.WebBrowser1), (std::vector<int>{163, 37, 840, 580}));
    EXPECT_EQ(PlaceOf(f.UrlInput), (std::vector<int>{120, 8, 863, 21}));
    // The left column and the gauge keep their places.
    EXPECT_EQ(PlaceOf(f.BmpImage), (std::vector<int>{31, 114, 120, 90}));
    EXPECT_EQ(PlaceOf(form->LoadGauge()), (std::vector<int>{504, 619 + 4, 94, 13}));
    EXPECT_EQ(f.WebBrowser1.ClientWidth(), 840);
    EXPECT_EQ(f.WebBrowser1.ClientHeight(), 580);
}

TEST_F(MainWindowTest, AboutShowsTwoLinesUnderTheProgramTitle) {
    form->Controls().About1.activate();
    ASSERT_EQ(dialogs->messages.size(), 1u);
    const SeenDialog& about = dialogs->messages[0];
    EXPECT_EQ(about.title, kProgramTitle);
    EXPECT_TRUE(about.modal);
    EXPECT_FALSE(about.error_icon);
    // Only the text up to "by " is compared exactly; what follows must just contain " (" and end
    // with a closing bracket.
    const std::string first = std::string("Web Page ") + kProgramTitle + "\r\nby ";
    EXPECT_EQ(about.text.substr(0, first.size()), first);
    EXPECT_EQ(about.text.back(), ')');
    EXPECT_NE(about.text.find(" ("), std::string::npos);
}

TEST_F(MainWindowTest, AnErrorEndsTheCommandWithAnErrorReportAndTheProgramGoesOn) {
    // Any handler's error takes the same road; a button of our own stands in for one.
    form->Controls().ReloadButton.signal_clicked().connect(
        [] { throw std::runtime_error("The disk is full"); }, false);
    form->Controls().ReloadButton.clicked();
    ASSERT_EQ(dialogs->messages.size(), 1u);
    EXPECT_EQ(dialogs->messages[0].title, kProgramTitle);
    // The thrown text has no full stop; the report adds one.
    EXPECT_EQ(dialogs->messages[0].text, "The disk is full.");
    EXPECT_TRUE(dialogs->messages[0].error_icon);
    // A second box shows that commands still work after the error.
    form->Controls().About1.activate();
    EXPECT_EQ(dialogs->messages.size(), 2u);
}

TEST_F(MainWindowTest, ExitClosesTheWindow) {
    bool hidden = false;
    form->signal_hide().connect([&hidden] { hidden = true; });
    form->Controls().Exit1.activate();
    // The window may hide only after further events, so this waits up to two seconds instead of
    // checking at once.
    EXPECT_TRUE(PumpUntil([&] { return hidden; }, 2000));
}

} // namespace
} // namespace snapvane::test
