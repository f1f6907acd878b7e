// The figures of a conversion in the window, and the magnified comparison of the two miniatures,
// checked on the real windows: their tooltips, accessible descriptions and what they draw.
#include "image/format_choice.h"
#include "image/jpeg_codec.h"
#include "image/jpeg_image.h"
#include "image/quality.h"
#include "image/quality_curve.h"
#include "rules/texts.h"
#include "tests/gui/gui_support.h"

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace snapvane::test {
namespace {

// Squares of saturated colours, 7 1/2 miniature pixels wide: sharp edges that a JPEG blurs, in
// colour and in brightness.
std::vector<Block> Squares() {
    const char* colours[] = {"#ff0000", "#00ff00", "#0000ff", "#000000",
                             "#ffffff", "#ffff00", "#00ffff"};
    std::vector<Block> squares;
    for (int y = 0, i = 0; y < 480; y += 40)
        for (int x = 0; x < 640; x += 40, ++i)
            squares.push_back({x, y, 40, 40, colours[i % 7]});
    return squares;
}

class ComparisonTest : public WorkingFolderTest {
protected:
    void CaptureSquares() {
        LoadPage(server.Url("/squares.html"));
        Capture();
        ASSERT_EQ(form->Model().BmpSize(), 32454);
    }

    // The figures of the conversion of the miniature with these settings, found without the
    // window: encoded and decoded again here, measured by the core.
    std::string ExpectedFigures(const JpegSettings& settings) {
        const std::vector<std::uint8_t> jpeg = EncodeJpeg(*form->Model().MiniBitmap(), settings);
        const Bitmap decoded = DecodeJpeg(jpeg.data(), jpeg.size());
        EXPECT_TRUE(decoded == form->Controls().JpgImage.Picture())
            << "the preview is not this JPEG";
        const QualityFigures figures = MeasureQuality(*form->Model().MiniBitmap(), decoded);
        return ConversionFiguresText(static_cast<long long>(jpeg.size()),
                                     static_cast<int>(jpeg.size() * 100 / 32454), figures.psnr_db,
                                     figures.ssim);
    }

    // The figures the main window offers: the tooltips of the JPEG picture and its size text, and
    // the picture's accessible description. Empty texts for no figures.
    std::vector<std::string> ShownFigures() {
        auto tip = [](Gtk::Widget& widget) {
            return widget.get_has_tooltip() ? std::string(widget.get_tooltip_text()) : "";
        };
        const char* description =
            atk_object_get_description(form->Controls().JpgImage.get_accessible()->gobj());
        return {tip(form->Controls().JpgImage), tip(form->Controls().ljpgsize),
                description ? description : ""};
    }

    LocalServer server{{{"/squares.html", BlockPage(Squares())},
                        {"/other.html", BlockPage({{0, 0, 320, 240, "#3366cc"}})}}};

    TCompareWindow& Compare() {
        EXPECT_TRUE(form->Controls().CompareWindow);
        return *form->Controls().CompareWindow;
    }
    bool CompareShowing() {
        return form->Controls().CompareWindow && form->Controls().CompareWindow->get_mapped();
    }
};

// A key pressed with modifiers in window, as the keyboard would deliver it.
void PressKey(Gtk::Window& window, guint keyval, GdkModifierType modifiers) {
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), keyval,
                                      &keys, &count);
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        event->key.window = GDK_WINDOW(g_object_ref(window.get_window()->gobj()));
        event->key.keyval = keyval;
        event->key.state = modifiers;
        event->key.hardware_keycode = count > 0 ? keys[0].keycode : 0;
        event->key.group = count > 0 ? keys[0].group : 0;
        event->key.time = GDK_CURRENT_TIME;
        gdk_event_set_device(
            event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
        gtk_widget_event(GTK_WIDGET(window.gobj()), event);
        gdk_event_free(event);
    }
    g_free(keys);
}

// Two clicks of the first button on widget, close enough to make a double click.
void DoubleClick(Gtk::Widget& widget) {
    for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE, GDK_BUTTON_PRESS,
                              GDK_2BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        event->button.window = GDK_WINDOW(g_object_ref(widget.get_window()->gobj()));
        event->button.button = 1;
        event->button.x = 10;
        event->button.y = 10;
        event->button.time = GDK_CURRENT_TIME;
        gdk_event_set_device(
            event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
        gtk_widget_event(widget.gobj(), event);
        gdk_event_free(event);
    }
}

// Whether the widget draws, from its top-left corner, each pixel of picture as a 4 x 4 square of
// the colour expected for it (by default the pixel's own colour).
using PixelRule = std::function<std::array<int, 3>(const std::uint8_t* pixel, int x, int y)>;
::testing::AssertionResult ShowsFourTimes(Gtk::Widget& widget, const Bitmap& picture,
                                          const PixelRule& rule = {}) {
    const Bitmap drawn = DrawnPixels(widget);
    if (drawn.Width() < 4 * picture.Width() || drawn.Height() < 4 * picture.Height())
        return ::testing::AssertionFailure()
               << "drawn " << drawn.Width() << " x " << drawn.Height();
    for (int y = 0; y < 4 * picture.Height(); ++y)
        for (int x = 0; x < 4 * picture.Width(); ++x) {
            const std::uint8_t* source = picture.Pixel(x / 4, y / 4);
            const std::array<int, 3> expected =
                rule ? rule(source, x / 4, y / 4)
                     : std::array<int, 3>{source[0], source[1], source[2]};
            for (int c = 0; c < 3; ++c)
                if (drawn.Pixel(x, y)[c] != expected[c])
                    return ::testing::AssertionFailure()
                           << "at (" << x << ", " << y << ") channel " << c << " drawn "
                           << int(drawn.Pixel(x, y)[c]) << ", expected " << expected[c];
        }
    return ::testing::AssertionSuccess();
}

TEST_F(ComparisonTest, AConversionPutsItsFiguresInTheTooltipsAndDescriptionUntilTheNextCapture) {
    const std::vector<std::string> none = {"", "", ""};
    EXPECT_EQ(ShownFigures(), none) << "before any conversion";
    CaptureSquares();
    EXPECT_EQ(ShownFigures(), none) << "after a capture";

    const struct {
        int quality;
        bool grayscale, progressive;
    } cases[] = {{80, false, false}, {10, true, false}, {100, false, true}};
    for (const auto& c : cases) {
        form->Controls().ScrollBar1.set_value(c.quality);
        form->Controls().GrayScaleCheckBox.set_active(c.grayscale);
        form->Controls().ProgEncodeCheckBox.set_active(c.progressive);
        form->Controls().SpeedButton1.clicked();
        const std::string expected = ExpectedFigures({c.quality, c.grayscale, c.progressive});
        EXPECT_EQ(ShownFigures(), std::vector<std::string>(3, expected)) << c.quality;
        // The window's own texts stay as they were.
        EXPECT_EQ(form->Controls().ljpgsize.get_text(),
                  std::to_string(form->Model().JpgSize()) + " bytes");
    }
    EXPECT_TRUE(dialogs->messages.empty());

    // A new capture: the JPEG shown is of the miniature before, so no figures until converted.
    Capture();
    EXPECT_EQ(ShownFigures(), none) << "after a new capture";
    form->Controls().ScrollBar1.set_value(80);
    form->Controls().GrayScaleCheckBox.set_active(false);
    form->Controls().ProgEncodeCheckBox.set_active(false);
    form->Controls().SpeedButton1.clicked();
    EXPECT_EQ(ShownFigures(), std::vector<std::string>(3, ExpectedFigures({80, false, false})));
}

TEST_F(ComparisonTest, TheComparisonShowsBothMiniaturesFourTimesLargerAndTheirDifference) {
    CaptureSquares();
    form->Controls().SpeedButton1.clicked();
    DoubleClick(form->Controls().BmpImage);
    ASSERT_TRUE(PumpUntil([&] { return CompareShowing(); }));
    TCompareWindow& compare = Compare();
    EXPECT_EQ(compare.get_title(), "Compare BMP and JPEG");
    const Bitmap bmp = form->Controls().BmpImage.Picture(),
                 jpeg = form->Controls().JpgImage.Picture();
    EXPECT_TRUE(ShowsFourTimes(compare.BmpView, bmp)) << "BMP";
    EXPECT_TRUE(ShowsFourTimes(compare.JpgView, jpeg)) << "JPEG";
    EXPECT_EQ(compare.BmpCaption.get_text(), "BMP: 32454 bytes");
    EXPECT_EQ(compare.JpgCaption.get_text(),
              "JPEG: " + std::to_string(form->Model().JpgSize()) + " bytes");
    EXPECT_EQ(compare.FiguresLabel.get_text(), ExpectedFigures({80, false, false}));

    // The difference, per channel, four times, clipped at 255, in place of the JPEG.
    compare.DifferenceCheckBox.set_active(true);
    const PixelRule difference = [&jpeg](const std::uint8_t* p, int x, int y) {
        std::array<int, 3> d{};
        for (int c = 0; c < 3; ++c)
            d[c] = std::min(255, 4 * std::abs(p[c] - jpeg.Pixel(x, y)[c]));
        return d;
    };
    EXPECT_TRUE(ShowsFourTimes(compare.JpgView, bmp, difference)) << "difference";
    EXPECT_EQ(compare.JpgCaption.get_text(), "Difference × 4");
    EXPECT_TRUE(ShowsFourTimes(compare.BmpView, bmp)) << "the BMP stays";
    // The page makes differences that are clipped and differences that are not.
    bool clipped = false, unclipped = false;
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 120; ++x)
            for (int c = 0; c < 3; ++c) {
                const int d = 4 * std::abs(bmp.Pixel(x, y)[c] - jpeg.Pixel(x, y)[c]);
                clipped |= d > 255;
                unclipped |= d > 0 && d < 255;
            }
    EXPECT_TRUE(clipped && unclipped);
    compare.DifferenceCheckBox.set_active(false);
    EXPECT_TRUE(ShowsFourTimes(compare.JpgView, jpeg)) << "JPEG again";

    // It follows a second conversion, made with Ctrl+J in the main window.
    const int first_size = form->Model().JpgSize();
    form->Controls().ScrollBar1.set_value(5);
    PressKey(*form, GDK_KEY_j, GDK_CONTROL_MASK);
    ASSERT_NE(form->Model().JpgSize(), first_size) << "Ctrl+J did not convert";
    ASSERT_TRUE(form->Model().JpegImage());
    EXPECT_TRUE(*form->Model().JpegImage()->Data() ==
                EncodeJpeg(*form->Model().MiniBitmap(), {5, false, false}));
    EXPECT_FALSE(form->Controls().JpgImage.Picture() == jpeg);
    EXPECT_TRUE(ShowsFourTimes(compare.JpgView, form->Controls().JpgImage.Picture()))
        << "second JPEG";
    EXPECT_EQ(compare.JpgCaption.get_text(),
              "JPEG: " + std::to_string(form->Model().JpgSize()) + " bytes");
    EXPECT_EQ(compare.FiguresLabel.get_text(), ExpectedFigures({5, false, false}));

    // And a new capture: no figures for a JPEG of the miniature before.
    Capture();
    EXPECT_EQ(compare.FiguresLabel.get_text(), "No JPEG of this screenshot yet");
    EXPECT_TRUE(dialogs->messages.empty());
}

TEST_F(ComparisonTest, KeysAndDoubleClicksOpenOneComparisonAndEscOrTheCloseBoxCloseIt) {
    auto comparisons = [] {
        int open = 0;
        for (Gtk::Window* window : Gtk::Window::list_toplevels())
            open += window->get_mapped() && window->get_title() == "Compare BMP and JPEG";
        return open;
    };
    EXPECT_EQ(form->Controls().SpeedButton1.get_tooltip_text(), "Convert to JPEG (Ctrl+J)");
    // Ctrl+J runs the arrow's command, error report included.
    PressKey(*form, GDK_KEY_j, GDK_CONTROL_MASK);
    ASSERT_EQ(dialogs->messages.size(), 1u);
    EXPECT_EQ(dialogs->messages[0].text, "Cannot assign a nil to a TJPEGImage.");
    dialogs->messages.clear();

    // Before any capture there is nothing to magnify, and it says so.
    PressKey(*form, GDK_KEY_k, GDK_CONTROL_MASK);
    ASSERT_TRUE(PumpUntil([&] { return CompareShowing(); }));
    EXPECT_EQ(Compare().FiguresLabel.get_text(), "No screenshot yet");
    EXPECT_EQ(Compare().BmpCaption.get_text(), "BMP");
    EXPECT_EQ(Compare().JpgCaption.get_text(), "JPEG");
    EXPECT_EQ(std::string(Compare().JpgView.get_accessible()->get_name()),
              "JPEG magnified 4 times");
    PressKey(Compare(), GDK_KEY_Escape, GdkModifierType(0));
    EXPECT_TRUE(PumpUntil([&] { return !CompareShowing(); }));

    CaptureSquares();
    const std::initializer_list<Gtk::Widget*> openers = {&form->Controls().BmpImage,
                                                         &form->Controls().JpgImage, nullptr};
    for (Gtk::Widget* opener : openers) {
        if (opener)
            DoubleClick(*opener);
        else
            PressKey(*form, GDK_KEY_k, GDK_CONTROL_MASK);
        ASSERT_TRUE(PumpUntil([&] { return CompareShowing(); }));
        // Opening it again while it is open keeps the one there is.
        PressKey(*form, GDK_KEY_k, GDK_CONTROL_MASK);
        Pump(50);
        EXPECT_EQ(comparisons(), 1);
        EXPECT_EQ(Compare().BmpCaption.get_text(), "BMP: 32454 bytes");
        EXPECT_TRUE(ShowsFourTimes(Compare().BmpView, form->Controls().BmpImage.Picture()));
        if (opener == &form->Controls().JpgImage) { // the close box
            GdkEvent* event = gdk_event_new(GDK_DELETE);
            event->any.window = GDK_WINDOW(g_object_ref(Compare().get_window()->gobj()));
            gtk_main_do_event(event);
            gdk_event_free(event);
        } else {
            PressKey(Compare(), GDK_KEY_Escape, GdkModifierType(0));
        }
        EXPECT_TRUE(PumpUntil([&] { return !CompareShowing(); }));
        EXPECT_EQ(comparisons(), 0);
    }
    EXPECT_TRUE(dialogs->messages.empty());
}

// Whether the plot offers a tooltip when pointed at x.
bool OffersTooltipAt(TQualityPlot& plot, int x) {
    GtkTooltip* tooltip = GTK_TOOLTIP(g_object_new(GTK_TYPE_TOOLTIP, nullptr));
    gboolean shown = FALSE;
    g_signal_emit_by_name(plot.gobj(), "query-tooltip", x, 10, FALSE, tooltip, &shown);
    g_object_unref(tooltip);
    return shown;
}

// One click of the first button at x on the widget.
void ClickAt(Gtk::Widget& widget, double x) {
    for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        event->button.window = GDK_WINDOW(g_object_ref(widget.get_window()->gobj()));
        event->button.button = 1;
        event->button.x = x;
        event->button.y = widget.get_allocated_height() / 2.0;
        event->button.time = GDK_CURRENT_TIME;
        gdk_event_set_device(
            event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
        gtk_widget_event(widget.gobj(), event);
        gdk_event_free(event);
    }
}

// The formats the comparison measures, as the core's choice of formats makes them, with the
// window's settings: the JPEG the arrow makes, WebP and AVIF.
std::vector<PictureFormat> ComparedFormats(bool grayscale, bool progressive) {
    PictureFormat jpeg;
    jpeg.grayscale = grayscale;
    jpeg.progressive = progressive;
    std::vector<PictureFormat> formats = {jpeg};
    for (const Codec codec : {Codec::kWebp, Codec::kAvif})
        for (const PictureFormat& format : AutoFormats(grayscale, 120, 90))
            if (format.codec == codec) formats.push_back(format);
    return formats;
}
const char* const kNames[] = {"JPEG", "WebP", "AVIF"};

// The plot under the pictures: the size and SSIM of every quality of this miniature in each
// format with these settings (checked against the core's curves, themselves checked against the
// formats' own tools), in words for screen readers; measured anew after a capture or a change of
// setting, while the window goes on.
TEST_F(ComparisonTest, ThePlotShowsEveryQualityOfEachFormatAndFollowsCapturesAndSettings) {
    form->OpenCompareWindow();
    TCompareWindow& compare = Compare();
    TQualityPlot& plot = compare.QualityPlot;
    EXPECT_STREQ(atk_object_get_name(plot.get_accessible()->gobj()), "Size and SSIM by quality");
    EXPECT_FALSE(compare.CurvesReady());
    EXPECT_FALSE(compare.FindQualityButton.is_sensitive());
    EXPECT_FALSE(OffersTooltipAt(plot, 100));

    CaptureSquares();
    const struct {
        bool grayscale, progressive;
    } settings[] = {{false, false}, {true, false}, {true, true}, {false, false}};
    for (const auto& setting : settings) {
        SCOPED_TRACE(::testing::Message() << setting.grayscale << setting.progressive);
        form->Controls().GrayScaleCheckBox.set_active(setting.grayscale);
        form->Controls().ProgEncodeCheckBox.set_active(setting.progressive);
        if (setting.grayscale || setting.progressive) {
            // Not measured while the window waits: the old curves are gone at once.
            EXPECT_FALSE(compare.CurvesReady());
            EXPECT_FALSE(plot.HasCurve());
        }
        ASSERT_TRUE(PumpUntil([&] { return compare.CurvesReady(); }, 60000));
        const std::vector<PictureFormat> formats =
            ComparedFormats(setting.grayscale, setting.progressive);
        ASSERT_EQ(plot.Curves().size(), formats.size());
        std::string description;
        std::vector<FormatPoint> chosen;
        for (std::size_t i = 0; i < formats.size(); ++i) {
            const QualityCurve::Points points =
                QualityCurve(*form->Model().MiniBitmap(), formats[i]).AllPoints();
            EXPECT_EQ(plot.Curves()[i].name, kNames[i]);
            EXPECT_EQ(plot.Curves()[i].points.bytes, points.bytes) << kNames[i];
            EXPECT_EQ(plot.Curves()[i].points.ssim, points.ssim) << kNames[i];
            description += CurveSummaryText(kNames[i], points.bytes, points.ssim) + " ";
            chosen.push_back({kNames[i], points.bytes[80], points.ssim[80]});
        }
        EXPECT_EQ(atk_object_get_description(plot.get_accessible()->gobj()),
                  description + "Chosen: " + QualityPointText(80, chosen) + ".");
        EXPECT_TRUE(compare.FindQualityButton.is_sensitive());
    }
    // The scroll bar moves the mark.
    form->Controls().ScrollBar1.set_value(35);
    EXPECT_EQ(plot.ChosenQuality(), 35);

    // A new capture of another page: its curves.
    LoadPage(server.Url("/other.html"));
    Capture();
    EXPECT_FALSE(compare.CurvesReady());
    ASSERT_TRUE(PumpUntil([&] { return compare.CurvesReady(); }, 60000));
    EXPECT_EQ(plot.Curves()[2].points.bytes,
              QualityCurve(*form->Model().MiniBitmap(), ComparedFormats(false, false)[2])
                  .AllPoints()
                  .bytes);
    EXPECT_TRUE(dialogs->messages.empty());
}

// Each format's curve comes back on its own, in the order asked for: a curve of a miniature the
// codec cannot take (wider than a JPEG or a WebP can be) as the reason why, which the comparison
// shows in place of the curve. A request made while another is measured has only its own answers
// handed over.
TEST(QualityCurveWorkerTest, EachCurveComesBackInTurnOrWithTheReason) {
    struct Answer {
        PictureFormat format;
        std::shared_ptr<QualityCurve> curve;
        std::string reason;
    };
    std::vector<Answer> answers;
    QualityCurveWorker worker(
        [&](const PictureFormat& format, std::shared_ptr<QualityCurve> curve, std::string error) {
            answers.push_back({format, std::move(curve), std::move(error)});
        });
    const std::vector<PictureFormat> formats = ComparedFormats(true, false);
    worker.Request(Bitmap(65501, 2), {formats[0], formats[1]});
    ASSERT_TRUE(PumpUntil([&] { return answers.size() == 2; }));
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_TRUE(answers[i].format == formats[i]);
        EXPECT_FALSE(answers[i].curve);
        EXPECT_NE(answers[i].reason.find(i == 0 ? "65500" : "16383"), std::string::npos)
            << answers[i].reason;
    }

    // One request overtaken by the next at once: only the second is answered.
    answers.clear();
    const Bitmap overtaken(120, 90), miniature(12, 9);
    worker.Request(overtaken, formats);
    worker.Request(miniature, formats);
    ASSERT_TRUE(PumpUntil([&] { return answers.size() == formats.size(); }, 60000));
    Pump(100);
    ASSERT_EQ(answers.size(), formats.size());
    for (std::size_t i = 0; i < formats.size(); ++i) {
        ASSERT_TRUE(answers[i].curve) << answers[i].reason;
        EXPECT_TRUE(answers[i].format == formats[i]);
        EXPECT_TRUE(answers[i].curve->Format() == formats[i]);
        EXPECT_TRUE(answers[i].curve->Complete());
        EXPECT_TRUE(answers[i].curve->Miniature() == miniature);
    }
}

// A quality chosen on the plot, or found for a target, goes to the scroll bar and is converted at
// once; Find Quality and Fit Size say each format's exact answer with its bytes, as the core's own
// search finds it, and the best format as the core picks it; a target that no quality meets is
// said and changes nothing.
TEST_F(ComparisonTest, ChoosingAQualityOnThePlotOrByATargetConverts) {
    CaptureSquares();
    form->OpenCompareWindow();
    TCompareWindow& compare = Compare();
    ASSERT_TRUE(PumpUntil([&] { return compare.CurvesReady(); }, 60000));
    ASSERT_TRUE(PumpUntil([&] { return compare.QualityPlot.get_allocated_width() > 200; }));
    std::vector<QualityCurve> expected;
    for (const PictureFormat& format : ComparedFormats(false, false))
        expected.emplace_back(*form->Model().MiniBitmap(), format);
    QualityCurve& jpeg = expected.front();
    auto converted_at = [&](int quality) {
        EXPECT_EQ(std::lround(form->Controls().ScrollBar1.get_value()), quality);
        EXPECT_EQ(form->Controls().Label2.get_text(), std::to_string(quality) + "%");
        EXPECT_EQ(form->Model().JpgSize(), static_cast<int>(jpeg.Bytes(quality)));
        EXPECT_EQ(form->Controls().JpgImage.Picture(),
                  DecodeJpeg(jpeg.File(quality).data(), jpeg.File(quality).size()));
        EXPECT_EQ(compare.QualityPlot.ChosenQuality(), quality);
    };

    // Pointing at a quality tells each format's figures there.
    for (const int quality : {0, 63, 100}) {
        const int x = static_cast<int>(compare.QualityPlot.XOf(quality));
        EXPECT_TRUE(OffersTooltipAt(compare.QualityPlot, x));
        std::vector<FormatPoint> points;
        for (std::size_t i = 0; i < expected.size(); ++i)
            points.push_back(
                {kNames[i], expected[i].Bytes(quality), expected[i].Figures(quality).ssim});
        EXPECT_EQ(compare.QualityPlot.TooltipTextAt(x), QualityPointText(quality, points));
    }

    EXPECT_EQ(compare.SsimSpin.get_value(), 0.95);
    for (const int quality : {63, 0, 100, 17}) {
        const double x = compare.QualityPlot.XOf(quality);
        EXPECT_EQ(compare.QualityPlot.QualityAt(x), quality);
        ClickAt(compare.QualityPlot, x);
        converted_at(quality);
    }

    // Each target: the JPEG's answer converted, and every format's answer said.
    const std::size_t budget = jpeg.Bytes(40) + 1;
    const QualityTarget targets[] = {
        {0.95, std::nullopt}, {0.8, std::nullopt}, {0.99, std::nullopt}, {std::nullopt, budget}};
    for (const QualityTarget& target : targets) {
        SCOPED_TRACE(target.ssim.value_or(double(target.bytes.value_or(0))));
        if (target.ssim) {
            compare.SsimSpin.set_value(*target.ssim);
            compare.FindQualityButton.clicked();
        } else {
            compare.BytesSpin.set_value(static_cast<double>(*target.bytes));
            compare.FitSizeButton.clicked();
        }
        converted_at(*ExactQuality(jpeg, target));
        const std::string answers = compare.AnswersLabel.get_text();
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const std::optional<int> quality = ExactQuality(expected[i], target);
            ASSERT_TRUE(quality) << kNames[i];
            EXPECT_NE(
                answers.find(FormatAnswerText(kNames[i], *quality, expected[i].Bytes(*quality),
                                              expected[i].Figures(*quality).ssim)),
                std::string::npos)
                << answers;
        }
        const std::optional<FormatPick> best = PickFormat(expected, target);
        ASSERT_TRUE(best);
        const std::string ending =
            std::string(target.ssim ? "Smallest: " : "Closest: ") + kNames[best->curve] + ".";
        EXPECT_EQ(answers.substr(answers.size() - std::min(answers.size(), ending.size())), ending);
    }

    // No quality fits 10 bytes: said for each format, and the JPEG stays as it was.
    const int before = form->Model().JpgSize();
    compare.BytesSpin.set_value(10);
    compare.FitSizeButton.clicked();
    EXPECT_EQ(compare.AnswersLabel.get_text().rfind(
                  "At most 10 bytes: JPEG: no quality fits in 10 bytes (quality 0 takes " +
                      std::to_string(jpeg.Bytes(0)) + "); WebP: no quality fits",
                  0),
              0u)
        << compare.AnswersLabel.get_text();
    EXPECT_EQ(form->Model().JpgSize(), before);
    EXPECT_TRUE(dialogs->messages.empty());
}

} // namespace
} // namespace snapvane::test
