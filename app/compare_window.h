#pragma once

#include "app/image_view.h"
#include "app/quality_curve_worker.h"
#include "app/quality_plot.h"
#include "form/form_model.h"
#include "image/bitmap.h"

#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/frame.h>
#include <gtkmm/grid.h>
#include <gtkmm/label.h>
#include <gtkmm/spinbutton.h>
#include <gtkmm/window.h>

#include <memory>
#include <string>

namespace snapvane {

// The BMP miniature and its JPEG side by side, magnified with square pixels, each captioned with
// its size, the conversion's figures under them, and a check box that shows the difference of
// the two in place of the JPEG. Under them, the miniature's size and SSIM at every quality,
// measured off the main loop whenever the miniature or its settings change, and two ways to choose
// the quality exactly: the lowest reaching an SSIM, the highest fitting a number of bytes. Esc
// closes it. It shows the main window's model, and keeps there what is being measured.
class TCompareWindow : public Gtk::Window {
public:
    static constexpr int kMagnification = 4;
    static constexpr int kDifferenceGain = 4;

    explicit TCompareWindow(FormModel& form);

    // Shows the model as it is now, with the JPEG settings ticked: the curve is measured anew only
    // when the miniature or a setting changed.
    void ShowForm(bool grayscale, bool progressive);
    void SetChosenQuality(int quality) { QualityPlot.SetChosenQuality(quality); }
    // The curve of the present miniature and settings has arrived.
    bool CurveReady() const { return form_.Curve() != nullptr; }

    Gtk::Label BmpCaption;
    TImage BmpView;
    Gtk::Label JpgCaption;
    TImage JpgView;
    Gtk::Label FiguresLabel;
    Gtk::CheckButton DifferenceCheckBox{"_Difference", true};

    // The quality chosen on the plot or found for a target: the main window sets it and converts.
    sigc::signal<void(int)> OnQualityChosen;

    TQualityPlot QualityPlot;
    Gtk::Label SsimLabel{"_SSIM at least", true};
    Gtk::SpinButton SsimSpin;
    Gtk::Button FindQualityButton{"_Find Quality", true};
    Gtk::Label BytesLabel{"_Bytes at most", true};
    Gtk::SpinButton BytesSpin;
    Gtk::Button FitSizeButton{"Fit Si_ze", true};

protected:
    bool on_key_press_event(GdkEventKey* event) override;
    bool on_delete_event(GdkEventAny* event) override;

private:
    void ShowPictures();
    void ShowCurve();
    void CurveArrived(std::shared_ptr<QualityCurve> curve, const std::string& error);
    void FindQuality();
    void FitSize();
    void Choose(const FormModel::Choice& choice);

    FormModel& form_;
    Gtk::Grid grid_;
    Gtk::Frame bmp_frame_;
    Gtk::Frame jpg_frame_;
    Gtk::Grid targets_;
    // The pictures and figures line as last shown, to leave alone what has not changed.
    Bitmap shown_bmp_;
    Bitmap shown_jpeg_;
    std::string shown_jpeg_size_;
    std::string shown_figures_;
    // Last: its thread ends before the rest goes.
    QualityCurveWorker worker_{
        [this](std::shared_ptr<QualityCurve> curve, const std::string& error) {
            CurveArrived(std::move(curve), error);
        }};
};

} // namespace snapvane
