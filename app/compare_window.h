#pragma once

#include "app/image_view.h"
#include "app/quality_curve_worker.h"
#include "app/quality_plot.h"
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
// closes it.
class TCompareWindow : public Gtk::Window {
public:
    static constexpr int kMagnification = 4;
    static constexpr int kDifferenceGain = 4;

    TCompareWindow();

    // What to compare: the two miniatures, their size texts (empty when there is no picture) and
    // the figures of the conversion (empty when the JPEG is not of this BMP).
    void SetContent(const Bitmap& bmp, const std::string& bmp_size, const Bitmap& jpeg,
                    const std::string& jpeg_size, const std::string& figures);

    Gtk::Label BmpCaption;
    TImage BmpView;
    Gtk::Label JpgCaption;
    TImage JpgView;
    Gtk::Label FiguresLabel;
    Gtk::CheckButton DifferenceCheckBox{"_Difference", true};

    // The miniature and settings whose curve to show, and the quality now chosen. The curve is
    // measured anew only when the miniature or a setting changed.
    void SetCurveSource(const Bitmap& miniature, bool grayscale, bool progressive);
    void SetChosenQuality(int quality) { QualityPlot.SetChosenQuality(quality); }
    // The curve of the present source has arrived.
    bool CurveReady() const { return curve_ != nullptr; }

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
    void CurveArrived(std::shared_ptr<QualityCurve> curve, const std::string& error);
    void FindQuality();
    void FitSize();
    void EnableTargets();

    Gtk::Grid grid_;
    Gtk::Frame bmp_frame_;
    Gtk::Frame jpg_frame_;
    Bitmap bmp_;
    Bitmap jpeg_;
    std::string jpeg_size_;
    Gtk::Grid targets_;

    // The source of the curve shown or being measured, and the curve once it has arrived.
    Bitmap curve_miniature_;
    bool curve_grayscale_ = false;
    bool curve_progressive_ = false;
    bool curve_requested_ = false;
    std::shared_ptr<QualityCurve> curve_;
    // Last: its thread ends before the rest goes.
    QualityCurveWorker worker_{
        [this](std::shared_ptr<QualityCurve> curve, const std::string& error) {
            CurveArrived(std::move(curve), error);
        }};
};

} // namespace snapvane
