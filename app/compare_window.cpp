#include "app/compare_window.h"

#include "image/magnify.h"
#include "rules/texts.h"

#include <gdk/gdkkeysyms.h>
#include <gtkmm/accelgroup.h>

namespace snapvane {
namespace {

std::string Caption(const std::string& what, const std::string& size) {
    return size.empty() ? what : what + ": " + size;
}

} // namespace

TCompareWindow::TCompareWindow() {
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
    SsimSpin.signal_activate().connect(sigc::mem_fun(*this, &TCompareWindow::FindQuality));
    BytesSpin.signal_activate().connect(sigc::mem_fun(*this, &TCompareWindow::FitSize));
    QualityPlot.OnQualityChosen.connect([this](int quality) { OnQualityChosen.emit(quality); });
    QualityPlot.SetPoints({}, "No screenshot yet");
    EnableTargets();

    BmpView.get_accessible()->set_name("BMP magnified 4 times");
    DifferenceCheckBox.signal_toggled().connect(
        sigc::mem_fun(*this, &TCompareWindow::ShowPictures));
    grid_.show_all();
    ShowPictures();
}

void TCompareWindow::SetContent(const Bitmap& bmp, const std::string& bmp_size, const Bitmap& jpeg,
                                const std::string& jpeg_size, const std::string& figures) {
    bmp_ = bmp;
    jpeg_ = jpeg;
    jpeg_size_ = jpeg_size;
    BmpCaption.set_text(Caption("BMP", bmp.Empty() ? "" : bmp_size));
    if (!figures.empty())
        FiguresLabel.set_text(figures);
    else if (bmp.Empty())
        FiguresLabel.set_text("No screenshot yet");
    else
        FiguresLabel.set_text("No JPEG of this screenshot yet");
    ShowPictures();
}

void TCompareWindow::SetCurveSource(const Bitmap& miniature, bool grayscale, bool progressive) {
    if (curve_requested_ && miniature == curve_miniature_ && grayscale == curve_grayscale_ &&
        progressive == curve_progressive_)
        return;
    curve_requested_ = true;
    curve_miniature_ = miniature;
    curve_grayscale_ = grayscale;
    curve_progressive_ = progressive;
    curve_.reset();
    if (miniature.Empty()) {
        worker_.Cancel();
        QualityPlot.SetPoints({}, "No screenshot yet");
    } else {
        worker_.Request(miniature, grayscale, progressive);
        QualityPlot.SetPoints({}, "Measuring every quality…");
    }
    EnableTargets();
}

void TCompareWindow::CurveArrived(std::shared_ptr<QualityCurve> curve, const std::string& error) {
    curve_ = std::move(curve);
    if (curve_)
        QualityPlot.SetPoints(curve_->AllPoints());
    else
        QualityPlot.SetPoints({}, CurveFailedText(error));
    EnableTargets();
}

void TCompareWindow::EnableTargets() {
    FindQualityButton.set_sensitive(curve_ != nullptr);
    FitSizeButton.set_sensitive(curve_ != nullptr);
}

// The lowest quality reaching the SSIM asked for, or why there is none.
void TCompareWindow::FindQuality() {
    if (!curve_) return;
    SsimSpin.update();
    const double target = SsimSpin.get_value();
    if (const std::optional<int> quality = curve_->LowestReaching(target)) {
        OnQualityChosen.emit(*quality);
        return;
    }
    const int best = curve_->BestSsimQuality();
    FiguresLabel.set_text(
        SentenceText(NoQualityReachesText(target, curve_->Figures(best).ssim, best)));
}

// The highest quality whose JPEG fits the bytes asked for, or why there is none.
void TCompareWindow::FitSize() {
    if (!curve_) return;
    BytesSpin.update();
    const auto bytes = static_cast<std::size_t>(BytesSpin.get_value_as_int());
    if (const std::optional<int> quality = curve_->HighestWithin(bytes)) {
        OnQualityChosen.emit(*quality);
        return;
    }
    FiguresLabel.set_text(
        SentenceText(NoQualityFitsText(bytes, curve_->Bytes(QualityCurve::kLowest))));
}

void TCompareWindow::ShowPictures() {
    BmpView.SetPicture(Magnify(bmp_, kMagnification));
    if (DifferenceCheckBox.get_active()) {
        const bool comparable =
            !bmp_.Empty() && bmp_.Width() == jpeg_.Width() && bmp_.Height() == jpeg_.Height();
        JpgView.SetPicture(
            comparable ? Magnify(AmplifiedDifference(bmp_, jpeg_, kDifferenceGain), kMagnification)
                       : Bitmap());
        JpgCaption.set_text("Difference × 4");
        JpgView.get_accessible()->set_name("Difference magnified 4 times");
    } else {
        JpgView.SetPicture(Magnify(jpeg_, kMagnification));
        JpgCaption.set_text(Caption("JPEG", jpeg_.Empty() ? "" : jpeg_size_));
        JpgView.get_accessible()->set_name("JPEG magnified 4 times");
    }
}

bool TCompareWindow::on_key_press_event(GdkEventKey* event) {
    if (event->keyval == GDK_KEY_Escape &&
        (event->state & gtk_accelerator_get_default_mod_mask()) == 0) {
        hide();
        return true;
    }
    return Gtk::Window::on_key_press_event(event);
}

bool TCompareWindow::on_delete_event(GdkEventAny*) {
    hide(); // kept for the next time
    return true;
}

} // namespace snapvane
