// What a conversion cost and how close it came: the figures of the JPEG shown against the BMP
// miniature, and the two side by side, magnified.
#include "app/main_window.h"
#include "rules/size_ratio.h"
#include "rules/texts.h"

#include <cmath>

namespace snapvane {
namespace {

// The figures as the tooltip of the widget; none when there are no figures. An unchanged tip is
// left alone: every change is announced to the accessibility bus.
void SetFiguresTip(Gtk::Widget& widget, const std::string& figures) {
    if (widget.get_has_tooltip() == !figures.empty() && widget.get_tooltip_text() == figures)
        return;
    widget.set_tooltip_text(figures);
    widget.set_has_tooltip(!figures.empty());
}

} // namespace

void TForm1::ShowConversionFigures() {
    jpgfigures.clear();
    if (thumbnail_ && thumbnail_->Measured()) {
        const QualityFigures& figures = thumbnail_->Figures();
        jpgfigures = ConversionFiguresText(jpgsize, JpegPercentOfBmp(jpgsize, bmpsize),
                                           figures.psnr_db, figures.ssim);
    }
    PutConversionFigures();
}

void TForm1::ClearConversionFigures() {
    jpgfigures.clear();
    PutConversionFigures();
}

void TForm1::PutConversionFigures() {
    SetFiguresTip(JpgImage, jpgfigures);
    SetFiguresTip(ljpgsize, jpgfigures);
    if (JpgImage.get_accessible()->get_description() != jpgfigures)
        JpgImage.get_accessible()->set_description(jpgfigures);
    UpdateCompareWindow();
}

void TForm1::OpenCompareWindow() {
    if (!CompareWindow) {
        CompareWindow = std::make_unique<TCompareWindow>();
        CompareWindow->set_transient_for(*this);
        CompareWindow->set_position(Gtk::WIN_POS_CENTER_ON_PARENT);
        // A quality chosen there is set here and converted, as the arrow converts.
        CompareWindow->OnQualityChosen.connect([this](int quality) {
            ScrollBar1.set_value(quality);
            SpeedButton1.clicked();
        });
        // Its curve follows the settings, and its mark the scroll bar.
        GrayScaleCheckBox.signal_toggled().connect([this] { UpdateCompareWindow(); });
        ProgEncodeCheckBox.signal_toggled().connect([this] { UpdateCompareWindow(); });
        ScrollBar1.signal_value_changed().connect([this] {
            if (CompareWindow)
                CompareWindow->SetChosenQuality(
                    static_cast<int>(std::lround(ScrollBar1.get_value())));
        });
    }
    CompareWindow->show();
    UpdateCompareWindow();
    CompareWindow->present();
}

// An open comparison follows every capture, conversion and change of the JPEG settings.
void TForm1::UpdateCompareWindow() {
    if (!CompareWindow || !CompareWindow->get_visible()) return;
    CompareWindow->SetContent(BmpImage.Picture(), lbmpsize.get_text(), JpgImage.Picture(),
                              ljpgsize.get_text(), jpgfigures);
    CompareWindow->SetCurveSource(BmpImage.Picture(), GrayScaleCheckBox.get_active(),
                                  ProgEncodeCheckBox.get_active());
    CompareWindow->SetChosenQuality(static_cast<int>(std::lround(ScrollBar1.get_value())));
}

} // namespace snapvane
