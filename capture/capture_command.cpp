// The Capture command: the page shown in the browser pane becomes the 120 x 90 miniature.
#include "app/main_window.h"
#include "app/shared_state.h"
#include "image/area_reduce.h"
#include "image/bmp_file.h"
#include "rules/texts.h"

#include <glib.h>

namespace snapvane {

void TForm1::CaptureButtonClick() {
    if (!PageBitmap) PageBitmap = std::make_unique<Bitmap>();
    if (!MiniBitmap) MiniBitmap = std::make_unique<Bitmap>();
    const int W = WebBrowser1.ClientWidth(), H = WebBrowser1.ClientHeight();
    const int w = BmpImage.get_allocated_width(), h = BmpImage.get_allocated_height();

    // A capture that fails for any reason leaves things as they are, without a message.
    try {
        PageBitmap->SetSize(W, H);
        WebDocument document = WebBrowser1.Document();
        // Let the pane bring what it shows up to date first.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        document.Draw(*PageBitmap, {0, 0, W, H});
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
    } catch (...) {
    }
    BmpImage.queue_draw();
}

} // namespace snapvane
