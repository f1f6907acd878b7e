/*
 * Builds the real main window for a test, works its controls and reads back what its widgets draw.
 * Actions that take time are followed by running the event loop until a condition holds. The
 * watcher's timer runs in that same loop, and in the nested loop of a modal box, so dialogs are
 * answered while the test waits inside a click. The working folder fixture changes directory
 * before the window exists and changes back after it is gone.
 */
#include "tests/gui/gui_support.h"

#include "app/application.h"

#include <glibmm/main.h>
#include <gtkmm/image.h>
#include <gtkmm/messagedialog.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace snapvane::test {

DialogWatcher::DialogWatcher() {
    timer_ = Glib::signal_timeout().connect(sigc::mem_fun(*this, &DialogWatcher::Poll), 30);
}

DialogWatcher::~DialogWatcher() {
    // The timer's slot holds a bare pointer to this object, so without this Poll would run on a
    // destroyed watcher.
    timer_.disconnect();
}

bool DialogWatcher::Poll() {
    for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
        // An answered window can still be visible at the next poll; the mark keeps it from being
        // recorded or answered twice.
        if (!window->get_visible() || window->get_data("answered")) continue;
        if (auto* box = dynamic_cast<Gtk::MessageDialog*>(window)) {
            SeenDialog seen;
            seen.title = box->get_title();
            seen.text = box->property_text().get_value();
            seen.modal = box->get_modal();
            G_GNUC_BEGIN_IGNORE_DEPRECATIONS
            if (auto* image = dynamic_cast<Gtk::Image*>(box->get_image()))
                seen.error_icon = image->property_icon_name().get_value() == "dialog-error";
            G_GNUC_END_IGNORE_DEPRECATIONS
            messages.push_back(seen);
            // Marked before the response, because its handlers run inside that call and may close
            // the window.
            window->set_data("answered", window);
            box->response(Gtk::RESPONSE_OK);
        } else if (auto* chooser = dynamic_cast<Gtk::FileChooserDialog*>(window)) {
            window->set_data("answered", window);
            if (file_answers_.empty()) {
                chooser->response(Gtk::RESPONSE_CANCEL);
            } else {
                // Answers are used in the order they were queued, one for each chooser. The
                // function has to close the chooser itself, since the mark stops later polls from
                // returning to it.
                auto answer = std::move(file_answers_.front());
                file_answers_.erase(file_answers_.begin());
                answer(*chooser);
            }
        }
    }
    return true;
}

std::string BlockPage(const std::vector<Block>& blocks, const std::string& background) {
    std::string html = "<!DOCTYPE html><html><head><style>html,body{margin:0;padding:0;"
                       "overflow:hidden;background:" +
                       background + "}div{position:absolute}</style></head><body>";
    for (const Block& b : blocks)
        html += "<div style=\"left:" + std::to_string(b.x) + "px;top:" + std::to_string(b.y) +
                "px;width:" + std::to_string(b.width) + "px;height:" + std::to_string(b.height) +
                "px;background:" + b.colour + "\"></div>";
    return html + "</body></html>";
}

Bitmap DrawnPixels(Gtk::Widget& widget) {
    // The toolkit lays out what changed in its next frame, and draws nothing until then.
    if (GdkFrameClock* clock = gtk_widget_get_frame_clock(widget.gobj())) {
        // Read before the request, so a higher count means a frame has come since.
        const gint64 frame = gdk_frame_clock_get_frame_counter(clock);
        gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_LAYOUT);
        EXPECT_TRUE(PumpUntil([&] { return gdk_frame_clock_get_frame_counter(clock) > frame; }))
            << "no frame came";
    }
    const int width = widget.get_allocated_width(), height = widget.get_allocated_height();
    if (width <= 0 || height <= 0) return {};
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_RGB24, width, height);
    auto cr = Cairo::Context::create(surface);
    cr->set_source_rgb(1, 1, 1);
    cr->paint();
    gtk_widget_draw(widget.gobj(), cr->cobj());
    surface->flush();
    Bitmap pixels(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // RGB24 keeps each pixel as a native 32-bit word 0x00RRGGBB.
            const std::uint32_t word = reinterpret_cast<const std::uint32_t*>(
                surface->get_data() + y * surface->get_stride())[x];
            // A word of 0x00112233 is passed as 0x33, 0x22, 0x11: blue, green, red.
            pixels.SetPixel(x, y, word & 0xff, (word >> 8) & 0xff, (word >> 16) & 0xff);
        }
    return pixels;
}

int DrawnPercent(Gtk::ProgressBar& bar) {
    const auto drawn_at = [&bar](double fraction) {
        bar.set_fraction(fraction);
        return DrawnPixels(bar);
    };
    // The drawings below change the bar's fraction, so the current one is kept and put back after
    // them.
    const double shown = bar.get_fraction();
    const Bitmap now = drawn_at(shown), empty = drawn_at(0), full = drawn_at(1);
    drawn_at(shown);
    // Along the middle row, away from the rounded corners.
    const int y = now.Height() / 2;
    const auto same = [y](const Bitmap& a, const Bitmap& b, int x) {
        return std::equal(a.Pixel(x, y), a.Pixel(x, y) + 3, b.Pixel(x, y));
    };
    // The trough: where an empty and a full bar differ.
    int left = -1, right = -1;
    for (int x = 0; x < now.Width(); ++x)
        if (!same(empty, full, x)) {
            if (left < 0) left = x;
            right = x;
        }
    if (left < 0) return -1;
    // Filled from the left end, then at most two pixels of the fill's edge, then the empty rest.
    int x = left;
    // Counts the columns that look like the full bar: 60 of them in a trough from 10 to 209 give
    // 100 * 60 / 200 = 30. A full bar leaves x at right + 1, so the two loops below do not run.
    while (x <= right && same(now, full, x))
        ++x;
    const int filled = x - left;
    // Edge columns are skipped but not counted as filled, so the result can fall slightly short of
    // the bar's fraction.
    for (int edge = 0; edge < 2 && x <= right && !same(now, empty, x); ++edge)
        ++x;
    for (; x <= right; ++x)
        if (!same(now, empty, x)) return -1;
    return static_cast<int>(std::lround(100.0 * filled / (right - left + 1)));
}

std::string TestFile(const std::string& name) {
    return std::string(SNAPVANE_TEST_DATA) + "/" + name;
}

std::string FileUrl(const std::string& path) {
    return "file://" + path;
}

void WorkingFolderTest::SetUp() {
    old_folder = std::filesystem::current_path().string();
    std::filesystem::current_path(folder.Path());
    FormTest::SetUp();
}

void WorkingFolderTest::TearDown() {
    FormTest::TearDown();
    std::filesystem::current_path(old_folder);
}

void WorkingFolderTest::CaptureColours(bool convert) {
    LoadPage(FileUrl(TestFile("pages/colours.html")));
    Capture();
    // The size is 54 header bytes plus 120 * 90 * 3 = 32400; rows of 360 bytes need no padding. A
    // failure returns from this helper only, and the calling test goes on.
    ASSERT_EQ(form->Model().BmpSize(), 32454);
    if (convert) form->Controls().SpeedButton1.clicked();
}

void FormTest::SetUp() {
    form = std::make_unique<TForm1>();
    Application.MainForm = form.get();
    dialogs = std::make_unique<DialogWatcher>();
    // GTK reports a width of 1 for a widget not yet laid out, so more than 1 shows that layout has
    // run.
    ASSERT_TRUE(PumpUntil([this] {
        return form->get_mapped() && form->Controls().BmpImage.get_allocated_width() == 120 &&
               form->Controls().WebBrowser1.get_allocated_width() > 1 &&
               form->LoadGauge().get_allocated_width() > 1;
    }));
}

void FormTest::TearDown() {
    dialogs.reset();
    form.reset();
    Pump(20);
}

void FormTest::Capture() {
    form->Controls().CaptureButton.clicked();
    // Relies on CaptureUnderWay being true by the time clicked returns; otherwise the wait would
    // end at once.
    EXPECT_TRUE(PumpUntil([this] { return !form->CaptureUnderWay(); }, 20000));
}

void FormTest::LoadPage(const std::string& address) {
    int finished = 0;
    // Connected before Enter is pressed, so that the negative progress marking the end is not
    // missed. The lambda refers to a local variable and must be disconnected before returning;
    // EXPECT, unlike ASSERT, lets a timeout get that far.
    sigc::connection watch =
        form->Controls().WebBrowser1.OnProgressChange.connect([&finished](int p, int) {
            if (p < 0) ++finished;
        });
    form->Controls().UrlInput.set_text(address);
    PressEnterIn(form->Controls().UrlInput);
    EXPECT_TRUE(PumpUntil([&finished] { return finished > 0; }, 20000)) << address;
    watch.disconnect();
}

void PressKeyIn(GtkWidget* widget, guint keyval, GdkModifierType modifiers) {
    gtk_widget_grab_focus(widget);
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), keyval,
                                      &keys, &count);
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        // gdk_event_free drops a reference to the window, so the event needs one of its own. The
        // widget must be realized to have a window.
        event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
        event->key.keyval = keyval;
        event->key.state = modifiers;
        event->key.hardware_keycode = count > 0 ? keys[0].keycode : 0;
        event->key.group = count > 0 ? keys[0].group : 0;
        event->key.time = GDK_CURRENT_TIME;
        gdk_event_set_device(
            event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
        // Goes straight to this widget, without passing through the toplevel window's key
        // handling.
        gtk_widget_event(widget, event);
        gdk_event_free(event);
    }
    g_free(keys);
}

void PressEnterIn(Gtk::Widget& widget) {
    PressKeyIn(widget.gobj(), GDK_KEY_Return);
}

std::vector<int> FormTest::PlaceOf(Gtk::Widget& widget) {
    int x = 0, y = 0;
    // Turns the control's own corner (0, 0) into client area coordinates, however deeply it is
    // nested.
    widget.translate_coordinates(form->Controls().ClientArea, 0, 0, x, y);
    return {x, y, widget.get_allocated_width(), widget.get_allocated_height()};
}

} // namespace snapvane::test
