/*
 * Shows the model's two miniatures enlarged and lets the user pick a JPEG quality from a measured
 * curve. ShowForm is the way in: it compares the model with what was last shown, redraws the
 * pictures only if they differ, and asks the model whether the worker should measure, stop or
 * carry on. The worker's answer passes through CurveArrived into the model, from which ShowCurve
 * draws it. A quality picked here is only emitted through OnQualityChosen; the window does not
 * change the model's quality itself.
 */
#include "app/compare_window.h"

#include "image/magnify.h"
#include "rules/texts.h"

#include <gdk/gdkkeysyms.h>
#include <gtkmm/accelgroup.h>

namespace snapvane {
namespace {

// With no size the name stands alone: "BMP" rather than "BMP: ".
std::string Caption(const std::string& what, const std::string& size) {
    return size.empty() ? what : what + ": " + size;
}

} // namespace

TCompareWindow::TCompareWindow(FormModel& form) : form_(form) {
    set_title("Compare BMP and JPEG");
    set_resizable(false);
    set_border_width(8);
    set_skip_taskbar_hint(true);
    set_type_hint(Gdk::WINDOW_TYPE_HINT_DIALOG);

    // A miniature of 120 by 90 at magnification 4 asks for 480 by 360 pixels, requested before
    // there is a picture.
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

    // The arguments are value, lowest, highest, step, page step and page size. The page size has
    // to be 0, or the highest value could not be reached. The lowest, 0.0001, is the smallest step
    // above zero that four digits can show.
    SsimSpin.set_adjustment(Gtk::Adjustment::create(0.95, 0.0001, 1, 0.005, 0.05, 0));
    SsimSpin.set_digits(4);
    BytesSpin.set_adjustment(Gtk::Adjustment::create(3000, 1, 10000000, 100, 1000, 0));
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
    add(grid_);

    FindQualityButton.set_tooltip_text("Choose the lowest quality whose SSIM is at least this");
    FitSizeButton.set_tooltip_text("Choose the highest quality whose JPEG takes at most this");
    FindQualityButton.signal_clicked().connect(sigc::mem_fun(*this, &TCompareWindow::FindQuality));
    FitSizeButton.signal_clicked().connect(sigc::mem_fun(*this, &TCompareWindow::FitSize));
    // Enter in a field does the same as the button beside it.
    SsimSpin.signal_activate().connect(sigc::mem_fun(*this, &TCompareWindow::FindQuality));
    BytesSpin.signal_activate().connect(sigc::mem_fun(*this, &TCompareWindow::FitSize));
    QualityPlot.OnQualityChosen.connect([this](int quality) { OnQualityChosen.emit(quality); });
    // Sets the plot and the target buttons from the model now, since the worker is not asked for a
    // curve until ShowForm runs.
    ShowCurve();

    BmpView.get_accessible()->set_name("BMP magnified 4 times");
    DifferenceCheckBox.signal_toggled().connect(
        sigc::mem_fun(*this, &TCompareWindow::ShowPictures));
    // Only the contents are marked visible; the window itself stays hidden until its owner shows
    // it.
    grid_.show_all();
    ShowPictures();
}

void TCompareWindow::ShowForm(bool grayscale, bool progressive) {
    // Worked out before anything is redrawn, because ShowPictures overwrites the copies compared
    // here. The size text counts too, as the JPEG caption carries it.
    const bool pictures_changed = !(form_.BmpPicture() == shown_bmp_) ||
                                  !(form_.JpgPicture() == shown_jpeg_) ||
                                  form_.JpgSizeText() != shown_jpeg_size_;
    BmpCaption.set_text(Caption("BMP", form_.BmpPicture().Empty() ? "" : form_.BmpSizeText()));
    if (form_.ComparisonText() != shown_figures_) {
        shown_figures_ = form_.ComparisonText();
        FiguresLabel.set_text(shown_figures_);
    }
    if (pictures_changed) ShowPictures();
    // Keep leaves both the worker and the plot alone, so repeated calls with nothing changed do
    // not restart a measurement.
    switch (form_.WantCurve(grayscale, progressive)) {
    case FormModel::CurveStep::Measure:
        // Relies on the model answering Measure only when it has a miniature, as the pointer is
        // followed without a test.
        worker_.Request(*form_.MiniBitmap(), grayscale, progressive);
        ShowCurve();
        break;
    case FormModel::CurveStep::Cancel:
        worker_.Cancel();
        ShowCurve();
        break;
    case FormModel::CurveStep::Keep:
        break;
    }
    SetChosenQuality(form_.JpegQuality());
}

void TCompareWindow::CurveArrived(std::shared_ptr<QualityCurve> curve, const std::string& error) {
    // A null curve means the measurement failed and error says why. The model is told first in
    // both cases, because ShowCurve reads nothing but the model.
    if (curve)
        form_.CurveMeasured(std::move(curve));
    else
        form_.CurveFailed(error);
    ShowCurve();
}

// The curve wanted, or why there is none yet; the targets only with a curve.
void TCompareWindow::ShowCurve() {
    if (form_.Curve())
        QualityPlot.SetPoints(form_.Curve()->AllPoints());
    else
        QualityPlot.SetPoints({}, form_.CurveNote());
    FindQualityButton.set_sensitive(form_.Curve() != nullptr);
    FitSizeButton.set_sensitive(form_.Curve() != nullptr);
}

// The lowest quality reaching the SSIM asked for.
void TCompareWindow::FindQuality() {
    // Takes in a number still being typed, which get_value alone would miss.
    SsimSpin.update();
    Choose(form_.QualityReaching(SsimSpin.get_value()));
}

// The highest quality whose JPEG fits the bytes asked for.
void TCompareWindow::FitSize() {
    BytesSpin.update();
    // The adjustment keeps the value between 1 and 10000000, so the cast never meets a negative
    // number.
    Choose(form_.QualityWithin(static_cast<std::size_t>(BytesSpin.get_value_as_int())));
}

// The quality found is chosen; where no quality meets the target, the figures line says so.
void TCompareWindow::Choose(const FormModel::Choice& choice) {
    // A choice with neither a quality nor a text changes nothing.
    if (choice.quality) {
        OnQualityChosen.emit(*choice.quality);
    } else if (!choice.none_meets.empty()) {
        // Remembered as the shown text, so the next ShowForm sees that it differs from the model's
        // comparison text and puts that back.
        shown_figures_ = choice.none_meets;
        FiguresLabel.set_text(shown_figures_);
    }
}

void TCompareWindow::ShowPictures() {
    // The check box calls this directly, without ShowForm, so the copies are refreshed here to
    // match what is drawn.
    shown_bmp_ = form_.BmpPicture();
    shown_jpeg_ = form_.JpgPicture();
    shown_jpeg_size_ = form_.JpgSizeText();
    const Bitmap& bmp = shown_bmp_;
    const Bitmap& jpeg = shown_jpeg_;
    BmpView.SetPicture(Magnify(bmp, kMagnification));
    if (DifferenceCheckBox.get_active()) {
        // The difference is taken pixel by pixel and needs two pictures of equal size; otherwise
        // the view gets an empty one.
        const bool comparable =
            !bmp.Empty() && bmp.Width() == jpeg.Width() && bmp.Height() == jpeg.Height();
        JpgView.SetPicture(
            comparable ? Magnify(AmplifiedDifference(bmp, jpeg, kDifferenceGain), kMagnification)
                       : Bitmap());
        // The texts spell out the factor 4, so changing kDifferenceGain or kMagnification means
        // changing them as well.
        JpgCaption.set_text("Difference × 4");
        JpgView.get_accessible()->set_name("Difference magnified 4 times");
    } else {
        JpgView.SetPicture(Magnify(jpeg, kMagnification));
        JpgCaption.set_text(Caption("JPEG", jpeg.Empty() ? "" : form_.JpgSizeText()));
        JpgView.get_accessible()->set_name("JPEG magnified 4 times");
    }
}

bool TCompareWindow::on_key_press_event(GdkEventKey* event) {
    // The mask drops Caps Lock and Num Lock, so Esc closes the window with those on, while
    // Shift+Esc goes to the base class.
    if (event->keyval == GDK_KEY_Escape &&
        (event->state & gtk_accelerator_get_default_mod_mask()) == 0) {
        hide();
        return true;
    }
    return Gtk::Window::on_key_press_event(event);
}

bool TCompareWindow::on_delete_event(GdkEventAny*) {
    hide(); // kept for the next time
    // True ends the event here, so the toolkit's own closing does not follow.
    return true;
}

} // namespace snapvane
