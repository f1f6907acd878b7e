// The main window's commands: each hands its input to the window's model, and the window shows
// what the model then holds whenever it changes.
#include "app/busy_cursor.h"
#include "app/main_window.h"
#include "app/message_box.h"
#include "app/save_dialog.h"

#include <cmath>
#include <new>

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

void TForm1::ScrollBar1Change() {
    model_.SetJpegQuality(static_cast<int>(std::lround(ScrollBar1.get_value())));
}

void TForm1::GrayScaleCheckBoxClick() {
    model_.SetGrayscale(GrayScaleCheckBox.get_active());
}

void TForm1::ProgEncodeCheckBoxClick() {
    model_.SetProgressive(ProgEncodeCheckBox.get_active());
}

// The page draws itself while the window goes on working: the busy cursor shows until it has, and
// a second Capture meanwhile is ignored.
void TForm1::CaptureButtonClick() {
    if (capture_under_way_) return;
    const int W = WebBrowser1.ClientWidth(), H = WebBrowser1.ClientHeight();
    const int w = BmpImage.get_allocated_width(), h = BmpImage.get_allocated_height();
    try {
        Bitmap& page = model_.PageToDraw(W, H);
        WebDocument document = WebBrowser1.Document();
        document.Draw(page, {0, 0, W, H},
                      [this, w, h](std::exception_ptr error) { CaptureDrawn(error, w, h); });
        capture_under_way_ = std::make_unique<BusyCursor>(*this);
    } catch (const BrowserError&) {
        // No document yet: nothing to draw, and nothing said.
        BmpImage.queue_draw();
    }
}

// A capture that fails for the reasons a capture can fail (the page could not be drawn or did not
// answer in time, no memory for the pictures) leaves things as they are, without a message. Any
// other error is a fault of the program's: it goes on to the error report.
void TForm1::CaptureDrawn(std::exception_ptr error, int w, int h) {
    capture_under_way_.reset();
    try {
        if (error) std::rethrow_exception(error);
        model_.PageDrawn(w, h);
    } catch (const BrowserError&) {
    } catch (const std::bad_alloc&) {
    }
    BmpImage.queue_draw();
}

// The arrow: what a failed conversion had changed is shown too, before its error report.
void TForm1::SpeedButton1Click() {
    BusyCursor busy(*this);
    model_.Convert();
}

void TForm1::SaveScreenshot1Click() {
    TSaveDialog SaveDialog(*this);
    if (!SaveDialog.Execute()) {
        ShowMessage("Save file was cancelled");
        return;
    }
    ShowMessage(model_.Save(SaveDialog.FileName()));
}

// Every control that shows the model, as the model is now. A control set to what it shows already
// is left alone: its own handler would only hand the same value back.
void TForm1::ShowModel() {
    if (std::lround(ScrollBar1.get_value()) != model_.JpegQuality())
        ScrollBar1.set_value(model_.JpegQuality());
    if (GrayScaleCheckBox.get_active() != model_.Grayscale())
        GrayScaleCheckBox.set_active(model_.Grayscale());
    if (ProgEncodeCheckBox.get_active() != model_.Progressive())
        ProgEncodeCheckBox.set_active(model_.Progressive());
    Label2.set_text(model_.QualityText());
    if (!(BmpImage.Picture() == model_.BmpPicture())) BmpImage.SetPicture(model_.BmpPicture());
    lbmpsize.set_text(model_.BmpSizeText());
    bmpsizeBar.SetPosition(model_.BmpBar());
    SaveScreenshot1.set_sensitive(model_.CanSave());
    if (!(JpgImage.Picture() == model_.JpgPicture())) JpgImage.SetPicture(model_.JpgPicture());
    ljpgsize.set_text(model_.JpgSizeText());
    jpgsizeBar.SetPosition(model_.JpgBar());
    const std::string figures = model_.Figures();
    SetFiguresTip(JpgImage, figures);
    SetFiguresTip(ljpgsize, figures);
    if (JpgImage.get_accessible()->get_description() != figures)
        JpgImage.get_accessible()->set_description(figures);
}

// The comparison shows the model beside this window, follows it while open and hands its own
// input to the model.
void TForm1::OpenCompareWindow() {
    if (!CompareWindow) {
        CompareWindow = std::make_unique<TCompareWindow>(model_, model_);
        CompareWindow->set_transient_for(*this);
        CompareWindow->set_position(Gtk::WIN_POS_CENTER_ON_PARENT);
    }
    CompareWindow->show();
    CompareWindow->present();
}

} // namespace snapvane
