/*
 * Shows the model as two magnified pictures, their figures and quality curves, and passes input
 * back. Controls call input_, the model signals a change, and ShowModel brings the widgets into
 * line. Curves take a second path: ShowModel hands the miniature to worker_, and each result
 * returns through CurveArrived into the model before ShowCurve draws it. While hidden, the window
 * ignores changes and catches up in on_show.
 */
#include "app/compare_window.h"

#include "app/busy_cursor.h"
#include "image/magnify.h"

#include <gdk/gdkkeysyms.h>
#include <gtkmm/accelgroup.h>

#include <algorithm>

namespace snapvane {

// Keeps references only: model and input must outlive the window. TForm1 passes its model for
// both.
TCompareWindow::TCompareWindow(const FormModel& model, ComparisonInput& input)
    : model_(model), input_(input) {
    set_title("Compare BMP and JPEG");
    set_resizable(false);
    set_border_width(8);
    set_skip_taskbar_hint(true);
    set_type_hint(Gdk::WINDOW_TYPE_HINT_DIALOG);

    const int width = 120 * kMagnification, height = 90 * kMagnification;
    for (TImage* view : {&BmpView, &JpgView}) {
        view->set_size_request(width, height);
        view->set_halign(Gtk::ALIGN_START);
        view->set_valign(Gtk::ALIGN_START);
    }
    for (Gtk::Frame* frame : {&bmp_frame_, &jpg_frame_})
        frame->set_shadow_type(Gtk::SHADOW_IN);
    bmp_frame_.add(BmpView);
    jpg_frame_.add(JpgView);
    for (Gtk::Label* label : {&BmpCaption, &JpgCaption, &FiguresLabel})
        label->set_xalign(0);

    grid_.set_column_spacing(8);
    grid_.set_row_spacing(4);
    grid_.attach(BmpCaption, 0, 0);
    grid_.attach(JpgCaption, 1, 0);
    grid_.attach(bmp_frame_, 0, 1);
    grid_.attach(jpg_frame_, 1, 1);
    grid_.attach(FiguresLabel, 0, 2, 2, 1);
    grid_.attach(DifferenceCheckBox, 0, 3, 2, 1);
    grid_.attach(QualityPlot, 0, 4, 2, 1);

    // The page size of 0 lets the value reach the upper limit of 1; four digits are enough to show
    // the lower limit, 0.0001.
    SsimSpin.set_adjustment(
        Gtk::Adjustment::create(model_.SsimTarget(), 0.0001, 1, 0.005, 0.05, 0));
    SsimSpin.set_digits(4);
    BytesSpin.set_adjustment(Gtk::Adjustment::create(static_cast<double>(model_.BytesTarget()), 1,
                                                     10000000, 100, 1000, 0));
    BytesSpin.set_digits(0);
    for (Gtk::SpinButton* spin : {&SsimSpin, &BytesSpin}) {
        spin->set_numeric(true);
        spin->set_activates_default(false);
    }
    SsimLabel.set_mnemonic_widget(SsimSpin);
    BytesLabel.set_mnemonic_widget(BytesSpin);
    SsimSpin.get_accessible()->set_name("SSIM at least");
    BytesSpin.get_accessible()->set_name("Bytes at most");
    targets_.set_column_spacing(8);
    targets_.attach(SsimLabel, 0, 0);
    targets_.attach(SsimSpin, 1, 0);
    targets_.attach(FindQualityButton, 2, 0);
    targets_.attach(BytesLabel, 3, 0);
    targets_.attach(BytesSpin, 4, 0);
    targets_.attach(FitSizeButton, 5, 0);
    BytesLabel.set_hexpand(true);
    BytesLabel.set_xalign(1);
    grid_.attach(targets_, 0, 5, 2, 1);
    AnswersLabel.set_xalign(0);
    AnswersLabel.set_line_wrap(true);
    AnswersLabel.set_max_width_chars(1); // wraps at the window's width, not its own
    AnswersLabel.set_hexpand(true);
    grid_.attach(AnswersLabel, 0, 6, 2, 1);
    add(grid_);
    BmpView.get_accessible()->set_name("BMP magnified 4 times");
    FindQualityButton.set_tooltip_text("Choose the lowest quality whose SSIM is at least this");
    FitSizeButton.set_tooltip_text("Choose the highest quality whose JPEG takes at most this");

    // Input goes to the model; what it then holds comes back through its signal.
    SsimSpin.signal_value_changed().connect([this] { input_.SetSsimTarget(SsimSpin.get_value()); });
    BytesSpin.signal_value_changed().connect(
        [this] { input_.SetBytesTarget(static_cast<std::size_t>(BytesSpin.get_value_as_int())); });
    DifferenceCheckBox.signal_toggled().connect(
        [this] { input_.SetShowDifference(DifferenceCheckBox.get_active()); });
    FindQualityButton.signal_clicked().connect(
        sigc::mem_fun(*this, &TCompareWindow::FindQualityClick));
    FitSizeButton.signal_clicked().connect(sigc::mem_fun(*this, &TCompareWindow::FitSizeClick));
    SsimSpin.signal_activate().connect(sigc::mem_fun(*this, &TCompareWindow::FindQualityClick));
    BytesSpin.signal_activate().connect(sigc::mem_fun(*this, &TCompareWindow::FitSizeClick));
    QualityPlot.OnQualityChosen.connect(sigc::mem_fun(*this, &TCompareWindow::ChooseQuality));
    // Bound with mem_fun to a sigc::trackable, so the connection ends with the window even though
    // the model lives on.
    model_.SignalChanged().connect(sigc::mem_fun(*this, &TCompareWindow::ShowModel));

    grid_.show_all();
    AnswersLabel.hide(); // until a search has answers
    ShowPictures();
    ShowCurve();
}

// The base class goes first: it marks the window visible, and ShowModel returns early without
// that.
void TCompareWindow::on_show() {
    Gtk::Window::on_show();
    ShowModel();
}

void TCompareWindow::ShowModel() {
    if (!get_visible()) return; // shown anew when it opens
    // Measure may only be answered while the model has a miniature, since the pointer is
    // dereferenced here. ShowCurve follows at once so that the plot matches the model's curves
    // before the first result arrives.
    switch (input_.WantCurves()) {
    case ComparisonInput::CurveStep::Measure:
        worker_.Request(*model_.MiniBitmap(), model_.ComparedFormats());
        ShowCurve();
        break;
    case ComparisonInput::CurveStep::Cancel:
        worker_.Cancel();
        ShowCurve();
        break;
    case ComparisonInput::CurveStep::Keep:
        break;
    }
    // Changing a target alone alters none of these four, so both pictures stay as they are.
    if (!(model_.BmpPicture() == shown_bmp_) || !(model_.JpgPicture() == shown_jpeg_) ||
        model_.ShowDifference() != shown_difference_ ||
        model_.ComparedCaption() != shown_jpeg_caption_)
        ShowPictures();
    BmpCaption.set_text(model_.BmpCaption());
    if (FiguresLabel.get_text() != model_.ComparisonText())
        FiguresLabel.set_text(model_.ComparisonText());
    if (AnswersLabel.get_text() != model_.AnswersText())
        AnswersLabel.set_text(model_.AnswersText());
    AnswersLabel.set_visible(!model_.AnswersText().empty());
    DifferenceCheckBox.set_active(model_.ShowDifference());
    // Setting a spin button fires its handler, which writes to the model again; skipping equal
    // values ends that circle.
    if (SsimSpin.get_value() != model_.SsimTarget()) SsimSpin.set_value(model_.SsimTarget());
    if (BytesSpin.get_value_as_int() != static_cast<int>(model_.BytesTarget()))
        BytesSpin.set_value(static_cast<double>(model_.BytesTarget()));
    QualityPlot.SetChosenQuality(model_.JpegQuality());
}

// An empty list is tested separately because all_of is true for it. A null entry is a curve still
// missing, so two curves and one null give false.
bool TCompareWindow::CurvesReady() const {
    const auto& curves = model_.Curves();
    return !curves.empty() && std::all_of(curves.begin(), curves.end(),
                                          [](const auto& curve) { return curve != nullptr; });
}

// Touches widgets, so it has to be called on the main loop's thread. A null curve means the
// measurement failed, and error goes to the model instead. ShowCurve is called here because
// ShowModel redraws the plot only when curves are started or cancelled.
void TCompareWindow::CurveArrived(const PictureFormat& format, std::shared_ptr<QualityCurve> curve,
                                  const std::string& error) {
    if (curve)
        input_.CurveMeasured(std::move(curve));
    else
        input_.CurveFailed(format, error);
    ShowCurve();
}

// Each curve measured, and what is missing; the targets once the JPEG's curve is there.
void TCompareWindow::ShowCurve() {
    std::vector<PlotCurve> curves;
    for (const std::shared_ptr<QualityCurve>& curve : model_.Curves())
        if (curve) curves.push_back({FormModel::FormatName(curve->Format()), curve->AllPoints()});
    QualityPlot.SetCurves(std::move(curves), model_.CurveNote());
    FindQualityButton.set_sensitive(model_.JpegCurve() != nullptr);
    FitSizeButton.set_sensitive(model_.JpegCurve() != nullptr);
}

// A quality clicked or stepped to on the plot.
void TCompareWindow::ChooseQuality(int quality) {
    BusyCursor busy(*this);
    input_.ChooseQuality(quality);
}

// The lowest quality reaching the SSIM asked for; the text typed counts.
void TCompareWindow::FindQualityClick() {
    // update() turns typed text into the value and fires value_changed if that alters it, so
    // SetSsimTarget has run before FindQuality starts.
    SsimSpin.update();
    BusyCursor busy(*this);
    input_.FindQuality();
}

// The highest quality whose JPEG fits the bytes asked for.
void TCompareWindow::FitSizeClick() {
    // As for the SSIM, and a number outside the range is moved to its nearest end: 0 typed here
    // counts as 1.
    BytesSpin.update();
    BusyCursor busy(*this);
    input_.FitSize();
}

// Must record everything that ShowModel tests, or the pictures would be magnified again at each
// change. shown_jpeg_ keeps the JPEG itself even while the view shows the difference.
void TCompareWindow::ShowPictures() {
    shown_bmp_ = model_.BmpPicture();
    shown_jpeg_ = model_.JpgPicture();
    shown_difference_ = model_.ShowDifference();
    shown_jpeg_caption_ = model_.ComparedCaption();
    BmpView.SetPicture(Magnify(shown_bmp_, kMagnification));
    JpgView.SetPicture(Magnify(model_.ComparedPicture(), kMagnification));
    JpgCaption.set_text(shown_jpeg_caption_);
    JpgView.get_accessible()->set_name(shown_difference_ ? "Difference magnified 4 times"
                                                         : "JPEG magnified 4 times");
}

bool TCompareWindow::on_key_press_event(GdkEventKey* event) {
    // The mask drops Caps Lock and Num Lock, so Esc closes with either on, while Shift+Esc goes to
    // the base class.
    if (event->keyval == GDK_KEY_Escape &&
        (event->state & gtk_accelerator_get_default_mod_mask()) == 0) {
        hide();
        return true;
    }
    return Gtk::Window::on_key_press_event(event);
}

bool TCompareWindow::on_delete_event(GdkEventAny*) {
    hide(); // kept for the next time
    // True stops the default closing; TForm1 still owns the window, and OpenCompareWindow shows
    // the same one again.
    return true;
}

} // namespace snapvane
