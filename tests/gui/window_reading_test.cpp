// What a user can read of the window: texts shown whole, and roles and names for screen readers.
#include "tests/gui/gui_support.h"

#include <atk/atk.h>

namespace snapvane::test {
namespace {

using WindowReadingTest = FormTest;

// The width the label's text takes when drawn, in pixels.
int TextWidth(const Gtk::Label& label) {
    // This is the width after any cut: text that was ellipsized to fit measures small too, so a
    // caller must also ask the layout whether it was ellipsized.
    int width = 0, height = 0;
    label.get_layout()->get_pixel_size(width, height);
    return width;
}

// Tries one, two and three digits of progress at client widths 805 and 1005, so the panel is
// checked both at its narrowest here and after it has grown with the window.
TEST_F(WindowReadingTest, TheLoadPercentShowsWholeUpToTheSizeGrip) {
    TForm1Controls& f = form->Controls();
    Gtk::Label& panel = f.StatusBar1.Panel(2);
    for (int wider : {0, 200}) {
        SCOPED_TRACE(wider);
        // The menu bar's height is added because the form's height includes it. The new size only
        // takes effect as the main loop runs, hence the wait on the client area.
        form->resize(805 + wider, f.MainMenu1.get_allocated_height() + 538);
        ASSERT_TRUE(PumpUntil([&] { return f.ClientArea.get_allocated_width() == 805 + wider; }));
        for (int progress : {1, 33, 100}) {
            form->WebBrowser1ProgressChange(progress, 100);
            ASSERT_TRUE(PumpUntil([&] { return TextWidth(panel) > 0; }));
            // The wait above may already be satisfied by the previous percentage, so the loop gets
            // a little longer to lay out the new one.
            Pump(50);
            EXPECT_FALSE(pango_layout_is_ellipsized(panel.get_layout()->gobj())) << progress;
            EXPECT_LE(TextWidth(panel), panel.get_allocated_width()) << panel.get_text();
        }
        // The panel ends at the size grip: its right edge follows the window's.
        const std::vector<int> place = PlaceOf(panel);
        // The left edge stays at 603 while the right edge moves from 790 to 990, so all 200 extra
        // pixels go to this panel.
        EXPECT_EQ(place[0], 500 + 100 + 3);
        EXPECT_EQ(place[0] + place[2], 805 + wider - 15);
    }
}

TEST_F(WindowReadingTest, TheQualityCaptionFitsItsWidthLikeTheCheckBoxes) {
    TForm1Controls& f = form->Controls();
    EXPECT_EQ(f.Label1.get_text(), "JPEG Compression: ");
    EXPECT_EQ(PlaceOf(f.Label1), (std::vector<int>{29, 333, 96, 13}));
    std::vector<Gtk::Label*> captions = {&f.Label1};
    // A check box draws its caption in a child widget; the cast gives null if that child is not a
    // label, which the assertion in the loop catches before it is used.
    for (Gtk::CheckButton* box : {&f.GrayScaleCheckBox, &f.ProgEncodeCheckBox})
        captions.push_back(dynamic_cast<Gtk::Label*>(box->get_child()));
    for (Gtk::Label* caption : captions) {
        ASSERT_NE(caption, nullptr);
        EXPECT_LE(TextWidth(*caption), caption->get_allocated_width()) << caption->get_text();
        EXPECT_FALSE(pango_layout_is_ellipsized(caption->get_layout()->gobj()))
            << caption->get_text();
    }
    // The red percentage starts where the caption's room ends.
    EXPECT_EQ(PlaceOf(f.Label2)[0], 29 + 96);
}

TEST_F(WindowReadingTest, ScreenReadersSeePicturesAndAStatusBar) {
    TForm1Controls& f = form->Controls();
    struct Case {
        Gtk::Widget& widget;
        AtkRole role;
        std::string name;
    };
    const Case cases[] = {
        {f.BmpImage, ATK_ROLE_IMAGE, "BMP screenshot"},
        {f.JpgImage, ATK_ROLE_IMAGE, "JPEG screenshot"},
        {f.StatusBar1, ATK_ROLE_STATUSBAR, "Status"},
    };
    for (const Case& c : cases) {
        AtkObject* accessible = gtk_widget_get_accessible(c.widget.gobj());
        EXPECT_EQ(atk_object_get_role(accessible), c.role) << c.name;
        EXPECT_EQ(std::string(atk_object_get_name(accessible)), c.name);
    }
    // The status bar's panels are read as its children.
    f.StatusBar1.SetPanelText(0, "Opening page");
    AtkObject* bar = gtk_widget_get_accessible(GTK_WIDGET(f.StatusBar1.gobj()));
    std::vector<std::string> texts;
    for (int i = 0; i < atk_object_get_n_accessible_children(bar); ++i) {
        // Unlike the accessible of a widget, this child comes with a reference that the loop must
        // drop. Its name is copied into a string first, since it belongs to the child.
        AtkObject* child = atk_object_ref_accessible_child(bar, i);
        if (atk_object_get_role(child) == ATK_ROLE_LABEL)
            texts.push_back(atk_object_get_name(child) ? atk_object_get_name(child) : "");
        g_object_unref(child);
    }
    // Only the presence of the text among the labels is checked, not its position or what the
    // other panels say.
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Opening page"), texts.end());
}

} // namespace
} // namespace snapvane::test
