// The Capture command: the page shown in the browser pane becomes the 120 x 90 miniature.
#include "app/main_window.h"
#include "app/shared_state.h"
#include "image/area_reduce.h"
#include "image/bmp_file.h"
#include "rules/texts.h"

#include <new>

namespace snapvane {

// The page draws itself while the window goes on working: the busy cursor shows until it has, and
// a second Capture meanwhile is ignored.
void TForm1::CaptureButtonClick() {
    if (capture_under_way_) return;
    if (!PageBitmap) PageBitmap = std::make_unique<Bitmap>();
    if (!MiniBitmap) MiniBitmap = std::make_unique<Bitmap>();
    const int W = WebBrowser1.ClientWidth(), H = WebBrowser1.ClientHeight();
    const int w = BmpImage.get_allocated_width(), h = BmpImage.get_allocated_height();

    try {
        PageBitmap->SetSize(W, H);
        WebDocument document = WebBrowser1.Document();
        document.Draw(*PageBitmap, {0, 0, W, H},
                      [this, w, h](std::exception_ptr error) { CaptureDrawn(error, w, h); });
        capture_under_way_ = std::make_unique<BusyCursor>(*this);
    } catch (const BrowserError&) {
        // No document yet: nothing to draw, and nothing said.
        BmpImage.queue_draw();
    }
}

void TForm1::CaptureDrawn(std::exception_ptr error, int w, int h) {
    capture_under_way_.reset();
    // A capture that fails for the reasons a capture can fail (the page could not be drawn or did
    // not answer in time, no memory for the pictures) leaves things as they are, without a message.
    // Any other error is a fault of the program's, and goes to the error report.
    try {
        if (error) std::rethrow_exception(error);
        MiniBitmap->SetSize(w, h);
        AreaReduce(*PageBitmap, *MiniBitmap);
        BmpImage.SetPicture(*MiniBitmap);
        bmpsize = static_cast<int>(EncodeBmp(*MiniBitmap).size());
        bmpsizeBar.SetSmooth(true);
        bmpsizeBar.SetRange(0, 100);
        bmpsizeBar.SetStep(1);
        bmpsizeBar.SetPosition(100);
        lbmpsize.set_text(SizeText(bmpsize));
        SaveScreenshot1.set_sensitive(true);
        ClearConversionFigures(); // they were of the miniature before
    } catch (const BrowserError&) {
    } catch (const std::bad_alloc&) {
    }
    BmpImage.queue_draw();
}

} // namespace snapvane
