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
// closes it. It shows the window's model and follows its every change while shown; what it changes
// there goes through the model's input for the comparison.
class TCompareWindow : public Gtk::Window {
public:
    static constexpr int kMagnification = 4;

    TCompareWindow(const FormModel& model, ComparisonInput& input);

    // Every curve of the present miniature and settings has arrived.
    bool CurvesReady() const;

    Gtk::Label BmpCaption;
    TImage BmpView;
    Gtk::Label JpgCaption;
    TImage JpgView;
    Gtk::Label FiguresLabel;
    Gtk::CheckButton DifferenceCheckBox{"_Difference", true};

    TQualityPlot QualityPlot;
    Gtk::Label SsimLabel{"_SSIM at least", true};
    Gtk::SpinButton SsimSpin;
    Gtk::Button FindQualityButton{"_Find Quality", true};
    Gtk::Label BytesLabel{"_Bytes at most", true};
    Gtk::SpinButton BytesSpin;
    Gtk::Button FitSizeButton{"Fit Si_ze", true};
    // What each format answered to the last Find Quality or Fit Size.
    Gtk::Label AnswersLabel;

protected:
    void on_show() override;
    bool on_key_press_event(GdkEventKey* event) override;
    bool on_delete_event(GdkEventAny* event) override;

private:
    // Shows the model as it is now; the curve is measured anew only when the miniature or a setting
    // changed.
    void ShowModel();
    void ShowPictures();
    void ShowCurve();
    void CurveArrived(const PictureFormat& format, std::shared_ptr<QualityCurve> curve,
                      const std::string& error);
    void ChooseQuality(int quality);
    void FindQualityClick();
    void FitSizeClick();

    const FormModel& model_;
    ComparisonInput& input_;
    Gtk::Grid grid_;
    Gtk::Frame bmp_frame_;
    Gtk::Frame jpg_frame_;
    Gtk::Grid targets_;
    // The pictures as last shown, to leave alone what has not changed.
    Bitmap shown_bmp_;
    Bitmap shown_jpeg_;
    std::string shown_jpeg_caption_;
    bool shown_difference_ = false;
    // Last: its thread ends before the rest goes.
    QualityCurveWorker worker_{
        [this](const PictureFormat& format, std::shared_ptr<QualityCurve> curve,
               const std::string& error) { CurveArrived(format, std::move(curve), error); }};
};

} // namespace snapvane
