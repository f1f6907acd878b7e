#include "tests/gui/gui_support.h"

#include "app/application.h"

#include <glibmm/main.h>
#include <gtkmm/image.h>
#include <gtkmm/messagedialog.h>

#include <filesystem>

namespace snapvane::test {

DialogWatcher::DialogWatcher() {
    timer_ = Glib::signal_timeout().connect(sigc::mem_fun(*this, &DialogWatcher::Poll), 30);
}

DialogWatcher::~DialogWatcher() {
    timer_.disconnect();
}

bool DialogWatcher::Poll() {
    for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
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
            window->set_data("answered", window);
            box->response(Gtk::RESPONSE_OK);
        } else if (auto* chooser = dynamic_cast<Gtk::FileChooserDialog*>(window)) {
            window->set_data("answered", window);
            if (file_answers_.empty()) {
                chooser->response(Gtk::RESPONSE_CANCEL);
            } else {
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
    ASSERT_EQ(form->bmpsize, 32454);
    if (convert) form->Controls().SpeedButton1.clicked();
}

void FormTest::SetUp() {
    form = std::make_unique<TForm1>();
    Application.MainForm = form.get();
    dialogs = std::make_unique<DialogWatcher>();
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
    EXPECT_TRUE(PumpUntil([this] { return !form->CaptureUnderWay(); }, 20000));
}

void FormTest::LoadPage(const std::string& address) {
    int finished = 0;
    sigc::connection watch =
        form->Controls().WebBrowser1.OnProgressChange.connect([&finished](int p, int) {
            if (p < 0) ++finished;
        });
    form->Controls().UrlInput.set_text(address);
    PressEnterIn(form->Controls().UrlInput);
    EXPECT_TRUE(PumpUntil([&finished] { return finished > 0; }, 20000)) << address;
    watch.disconnect();
}

void PressEnterIn(Gtk::Widget& widget) {
    widget.grab_focus();
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()),
                                      GDK_KEY_Return, &keys, &count);
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        event->key.window = GDK_WINDOW(g_object_ref(widget.get_window()->gobj()));
        event->key.keyval = GDK_KEY_Return;
        event->key.hardware_keycode = count > 0 ? keys[0].keycode : 36;
        event->key.time = GDK_CURRENT_TIME;
        gdk_event_set_device(
            event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
        gtk_widget_event(widget.gobj(), event);
        gdk_event_free(event);
    }
    g_free(keys);
}

std::vector<int> FormTest::PlaceOf(Gtk::Widget& widget) {
    int x = 0, y = 0;
    widget.translate_coordinates(form->Controls().ClientArea, 0, 0, x, y);
    return {x, y, widget.get_allocated_width(), widget.get_allocated_height()};
}

} // namespace snapvane::test
