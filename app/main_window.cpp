/*
 * Builds the main window and wires its controls to the model and the browser pane. The constructor
 * fixes the order: Layout places the widgets and gives them their starting looks, Connect attaches
 * keys and signals, and Initialize then sets the first quality, which already travels through
 * those signals. Input goes from a control through its handler to model_, whose change signal runs
 * ShowModel to bring the controls into line.
 */
#include "app/main_window.h"

#include "app/accel_key.h"
#include "app/application.h"
#include "app/artwork.h"
#include "app/message_box.h"
#include "rules/version.h"

#include <gdk/gdkkeysyms.h>
#include <gtkmm/accelgroup.h>

namespace snapvane {
namespace {

// The character a key press stands for: 13 for Enter, otherwise its Latin-1 character, or 0.
char KeyChar(const GdkEventKey* event) {
    if (event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter) return 13;
    const guint32 unicode = gdk_keyval_to_unicode(event->keyval);
    // Keys without a character give 0, as do characters past Latin-1: Greek alpha, 945, becomes 0.
    // Where char is signed, 128 to 255 come out negative, so 233, an e with an acute accent, gives
    // -23.
    return unicode > 0 && unicode < 256 ? static_cast<char>(unicode) : 0;
}

void SetAccessibleName(Gtk::Widget& widget, const std::string& name) {
    widget.get_accessible()->set_name(name);
}

} // namespace

TForm1::TForm1() {
    set_title("HTML Snapvane");
    set_icon(ProgramIcon());
    set_resizable(true);
    move(131, 122);
    // Every selector in kLook starts with this class; without it none of that styling reaches the
    // window.
    get_style_context()->add_class("snapvane-form");
    Layout();
    Connect();
    show_all();
    Initialize();
}

TForm1::~TForm1() {
    CompareWindow.reset(); // before the model it shows
    // Leaves no dangling pointer for message boxes to use as their parent; the test spares another
    // form that has since taken the place.
    if (Application.MainForm == this) Application.MainForm = nullptr;
}

void TForm1::Layout() {
    // Menu.
    FileMenu.append(SaveScreenshot1);
    FileMenu.append(Exit1);
    File1.set_submenu(FileMenu);
    MainMenu1.append(File1);
    MainMenu1.append(About1);
    SaveScreenshot1.set_sensitive(false);

    // The client area: the docked strips, status bar and browser pane first, in docking order.
    add(Frame);
    Frame.pack_start(MainMenu1, Gtk::PACK_SHRINK);
    Frame.pack_start(ClientArea, Gtk::PACK_EXPAND_WIDGET);
    // The docked parts add up to the design size: 35 + 484 + 19 = 538 pixels high and 161 + 644 =
    // 805 wide. Client takes what the others leave, so the browser pane absorbs a resize.
    ClientArea.Put(Splitter1, {0, 0, 805, 35, Align::Top});
    ClientArea.Put(StatusBar1, {0, 519, 805, 19, Align::Bottom});
    ClientArea.Put(Splitter2, {0, 35, 161, 484, Align::Left});
    ClientArea.Put(Panel1, {161, 35, 644, 484, Align::Client});
    Panel1.Put(WebBrowser1, {2, 2, 640, 480, Align::Client});

    // The controls over the strips.
    ClientArea.Put(StaticText2, {13, 9, 66, 20});
    // Ends at 120 + 663 = 783, so the anchor keeps 805 - 783 = 22 pixels free at the right edge
    // when the window is resized.
    ClientArea.Put(UrlInput, {120, 8, 663, 21, Align::None, true});
    ClientArea.Put(ReloadButton, {10, 48, 63, 25});
    ClientArea.Put(CaptureButton, {82, 48, 63, 25});
    ClientArea.Put(StaticText1, {10, 91, 58, 17});
    ClientArea.Put(Bevel1, {30, 113, 122, 92});
    ClientArea.Put(BmpImage, {31, 114, 120, 90});
    ClientArea.Put(Label3, {5, 151, 23, 13});
    ClientArea.Put(SpeedButton1, {81, 209, 20, 22});
    ClientArea.Put(Bevel2, {30, 235, 122, 92});
    ClientArea.Put(JpgImage, {31, 236, 120, 90});
    ClientArea.Put(Label4, {6, 270, 20, 13});
    ClientArea.Put(Label1, {29, 333, 96, 13});
    // Starts where Label1 ends, 29 + 96 = 125; the zero width and height do not count, because
    // auto_size follows the text.
    ClientArea.Put(Label2, {125, 333, 0, 0, Align::None, false, true});
    ClientArea.Put(ScrollBar1, {29, 349, 121, 16});
    ClientArea.Put(GrayScaleCheckBox, {29, 373, 97, 17});
    ClientArea.Put(ProgEncodeCheckBox, {29, 392, 124, 17});
    ClientArea.Put(GroupBox1, {8, 414, 147, 97});
    GroupBox1.Put(lbmpsize, {48, 16, 0, 0, Align::None, false, true});
    GroupBox1.Put(StaticText3, {6, 32, 30, 17});
    GroupBox1.Put(bmpsizeBar, {40, 32, 100, 16});
    GroupBox1.Put(ljpgsize, {48, 56, 0, 0, Align::None, false, true});
    GroupBox1.Put(StaticText4, {6, 69, 34, 17});
    GroupBox1.Put(jpgsizeBar, {40, 69, 100, 16});
    SetUpControls();
}

// The controls' looks, starting values, tab order and names for assistive technology.
void TForm1::SetUpControls() {
    for (Gtk::Label* label : {&StaticText2, &StaticText1, &Label3, &Label4, &Label1, &Label2,
                              &lbmpsize, &StaticText3, &ljpgsize, &StaticText4})
        label->set_xalign(0);
    StaticText2.get_style_context()->add_class("address-caption");
    Label2.get_style_context()->add_class("quality-text");
    Label1.get_style_context()->add_class("condensed"); // fits its 96 pixels, colon and all

    // Texts that do not fit their designed width are cut short rather than widen their control.
    for (Gtk::CheckButton* box : {&GrayScaleCheckBox, &ProgEncodeCheckBox})
        if (auto* text = dynamic_cast<Gtk::Label*>(box->get_child()))
            text->set_ellipsize(Pango::ELLIPSIZE_END);

    UrlInput.set_text("http://");
    CaptureButton.set_sensitive(false);
    SpeedButton1Glyph.set(ArrowGlyph(true));
    SpeedButton1.set_image(SpeedButton1Glyph);
    SpeedButton1.set_always_show_image(true);
    SpeedButton1.set_can_focus(false);
    SpeedButton1.set_relief(Gtk::RELIEF_NONE);
    SpeedButton1.get_style_context()->add_class("speed-button");

    ScrollBar1.set_orientation(Gtk::ORIENTATION_HORIZONTAL);
    // The page size of 0 lets the bar reach 100; a page size of 10 would stop the value at 90.
    ScrollBar1.set_adjustment(Gtk::Adjustment::create(0, 0, 100, 1, 5, 0));
    ScrollBar1.set_can_focus(true);
    for (TProgressBar* bar : {&bmpsizeBar, &jpgsizeBar}) {
        bar->SetSmooth(true);
        bar->SetRange(0, 100);
        bar->SetStep(1);
    }

    // Tab order: Reload, Capture, address, browser pane, quality, the two check boxes.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    ClientArea.set_focus_chain({&ReloadButton, &CaptureButton, &UrlInput, &Panel1, &ScrollBar1,
                                &GrayScaleCheckBox, &ProgEncodeCheckBox});
    G_GNUC_END_IGNORE_DEPRECATIONS

    SetAccessibleName(UrlInput, "Address");
    SetAccessibleName(WebBrowser1, "Web page");
    SetAccessibleName(BmpImage, "BMP screenshot");
    SetAccessibleName(JpgImage, "JPEG screenshot");
    SetAccessibleName(SpeedButton1, "Convert to JPEG");
    SetAccessibleName(ScrollBar1, "JPEG quality");
    SetAccessibleName(bmpsizeBar, "BMP size");
    SetAccessibleName(jpgsizeBar, "JPEG size relative to BMP");
    SetAccessibleName(StatusBar1, "Status");
    SpeedButton1.set_tooltip_text("Convert to JPEG (Ctrl+J)");
}

void TForm1::Connect() {
    // The usual keys: Ctrl+S saves, Ctrl+Q quits, F5 reloads, Ctrl+L or Alt+D go to the address.
    auto keys = Gtk::AccelGroup::create();
    add_accel_group(keys);
    // Accelerators fire the same signal as a click, so key and mouse share a handler, and a
    // greyed-out item ignores its key.
    SaveScreenshot1.add_accelerator("activate", keys, GDK_KEY_s, Gdk::CONTROL_MASK,
                                    Gtk::ACCEL_VISIBLE);
    Exit1.add_accelerator("activate", keys, GDK_KEY_q, Gdk::CONTROL_MASK, Gtk::ACCEL_VISIBLE);
    ReloadButton.add_accelerator("clicked", keys, GDK_KEY_F5, Gdk::ModifierType(0),
                                 Gtk::ACCEL_VISIBLE);
    // Ctrl+J converts, as the arrow does, which takes no focus; Ctrl+K or a double click on
    // either miniature compares the two magnified.
    SpeedButton1.add_accelerator("clicked", keys, GDK_KEY_j, Gdk::CONTROL_MASK, Gtk::ACCEL_VISIBLE);
    ConnectKey(keys, GDK_KEY_k, Gdk::CONTROL_MASK, [this] { OpenCompareWindow(); });
    BmpImage.OnDblClick.connect(sigc::mem_fun(*this, &TForm1::OpenCompareWindow));
    JpgImage.OnDblClick.connect(sigc::mem_fun(*this, &TForm1::OpenCompareWindow));
    BmpImage.get_accessible()->set_description(
        "Double-click or press Ctrl+K to compare it with the JPEG, magnified");

    // The trailing false puts this handler ahead of the entry's own, which would otherwise take
    // the key and end the event before this ran.
    UrlInput.signal_key_press_event().connect(
        [this](GdkEventKey* event) {
            URLKeyPress(KeyChar(event));
            return false; // the box still gets the key
        },
        false);
    ReloadButton.signal_clicked().connect(sigc::mem_fun(*this, &TForm1::ReloadButtonClick));
    CaptureButton.signal_clicked().connect(sigc::mem_fun(*this, &TForm1::CaptureButtonClick));
    SpeedButton1.signal_clicked().connect(sigc::mem_fun(*this, &TForm1::SpeedButton1Click));
    // The glyph is a fixed picture, so it has to be swapped when sensitivity changes. The signal
    // also comes for hovering and pressing, which merely sets the same glyph again.
    SpeedButton1.signal_state_flags_changed().connect([this](Gtk::StateFlags) {
        SpeedButton1Glyph.set(ArrowGlyph(SpeedButton1.is_sensitive()));
    });
    ScrollBar1.signal_value_changed().connect(sigc::mem_fun(*this, &TForm1::ScrollBar1Change));
    GrayScaleCheckBox.signal_toggled().connect(
        sigc::mem_fun(*this, &TForm1::GrayScaleCheckBoxClick));
    ProgEncodeCheckBox.signal_toggled().connect(
        sigc::mem_fun(*this, &TForm1::ProgEncodeCheckBoxClick));
    // Controls write to the model and the model's signal writes back to the controls; the circle
    // ends because ShowModel leaves alone a control that already agrees.
    model_.SignalChanged().connect(sigc::mem_fun(*this, &TForm1::ShowModel));
    SaveScreenshot1.signal_activate().connect(sigc::mem_fun(*this, &TForm1::SaveScreenshot1Click));
    Exit1.signal_activate().connect(sigc::mem_fun(*this, &TForm1::Exit1Click));
    About1.signal_activate().connect(sigc::mem_fun(*this, &TForm1::AboutButtonClick));
    WebBrowser1.OnProgressChange.connect(sigc::mem_fun(*this, &TForm1::WebBrowser1ProgressChange));
    WebBrowser1.OnNavigateComplete2.connect(
        sigc::mem_fun(*this, &TForm1::WebBrowser1NavigateComplete2));
    WebBrowser1.OnDocumentComplete.connect(
        sigc::mem_fun(*this, &TForm1::WebBrowser1DocumentComplete));
    WebBrowser1.OnStatusTextChange.connect(
        sigc::mem_fun(*this, &TForm1::WebBrowser1StatusTextChange));
}

bool TForm1::on_key_press_event(GdkEventKey* event) {
    // The mask drops Caps Lock and Num Lock, and lowering the key lets the capital L that Caps
    // Lock produces match. Ctrl+Shift+L does not, as the modifiers are compared exactly. Testing
    // before the base class runs makes the keys work wherever the focus is.
    const auto mods = event->state & gtk_accelerator_get_default_mod_mask();
    const guint key = gdk_keyval_to_lower(event->keyval);
    if ((mods == GDK_CONTROL_MASK && key == GDK_KEY_l) ||
        (mods == GDK_MOD1_MASK && key == GDK_KEY_d)) {
        UrlInput.grab_focus(); // selects the whole address
        return true;
    }
    return Gtk::Window::on_key_press_event(event);
}

void TForm1::Initialize() {
    ScrollBar1.set_value(80); // runs ScrollBar1Change
    // Given directly as well, so the starting quality and its text do not hang on the scroll bar's
    // signal.
    model_.SetJpegQuality(80);
    Label2.set_text(model_.QualityText());

    // A managed widget belongs to the container it is put in; load_gauge_ only points to it and
    // must not be deleted here or used after StatusBar1 is gone.
    load_gauge_ = Gtk::manage(new TProgressBar);
    load_gauge_->SetSmooth(true);
    // No sunken frame of its own: the status panel around it is the frame.
    load_gauge_->get_style_context()->add_class("borderless");
    // Sits inside the second status panel, 4 pixels from its left edge and 2 from its right: a
    // panel 100 wide gives a gauge of 94, spanning 4 to 98.
    StatusBar1.Put(*load_gauge_, {StatusBar1.PanelWidth(0) + 4, 4, StatusBar1.PanelWidth(1) - 6,
                                  StatusBar1.Height() - 6});
    load_gauge_->SetRange(0, 100);
    load_gauge_->SetStep(1);
    load_gauge_->SetPosition(0);
    SetAccessibleName(*load_gauge_, "Load progress");
    // show_all() has already run in the constructor, so a widget added later has to be shown by
    // itself.
    load_gauge_->show();
}

void TForm1::AboutButtonClick() {
    ShowMessage(std::string("Web Page ") + kProgramTitle + "\r\nby " + kContactName + " (" +
                kContactEmail + ")");
}

void TForm1::Exit1Click() {
    // Takes the same way as the window's close button; once the window is gone, TApplication::Run
    // returns.
    close();
}

} // namespace snapvane
