// The Capture command: the page shown in the browser pane becomes the 120 x 90 miniature.
#include "app/main_window.h"
#include "rules/texts.h"

#include <new>

namespace snapvane {

// The page draws itself while the window goes on working: the busy cursor shows until it has, and
// a second Capture meanwhile is ignored.
void TForm1::CaptureButtonClick() {
    if (capture_under_way_) return;
    if (!page_bitmap_) page_bitmap_ = std::make_unique<Bitmap>();
    if (!thumbnail_) thumbnail_ = std::make_unique<Thumbnail>();
    const int W = WebBrowser1.ClientWidth(), H = WebBrowser1.ClientHeight();
    const int w = BmpImage.get_allocated_width(), h = BmpImage.get_allocated_height();

    try {
        page_bitmap_->SetSize(W, H);
        WebDocument document = WebBrowser1.Document();
        document.Draw(*page_bitmap_, {0, 0, W, H},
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
        thumbnail_->Reduce(*page_bitmap_, w, h);
    } catch (const BrowserError&) {
        BmpImage.queue_draw();
        return;
    } catch (const std::bad_alloc&) {
        BmpImage.queue_draw();
        return;
    }
    BmpImage.SetPicture(thumbnail_->MiniBitmap());
    bmpsize = static_cast<int>(thumbnail_->Bmp().size());
    bmpsizeBar.SetSmooth(true);
    bmpsizeBar.SetRange(0, 100);
    bmpsizeBar.SetStep(1);
    bmpsizeBar.SetPosition(100);
    lbmpsize.set_text(SizeText(bmpsize));
    SaveScreenshot1.set_sensitive(true);
    ClearConversionFigures(); // they were of the miniature before
    BmpImage.queue_draw();
}

} // namespace snapvane
