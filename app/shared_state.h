#pragma once

#include "image/bitmap.h"

#include <memory>

namespace snapvane {

class TJPEGImage;
class TProgressBar;

// The state that all commands share, one of each for the whole process.

// The page as drawn by the last capture, at the size of the browser pane. Made by the first
// capture.
extern std::unique_ptr<Bitmap> PageBitmap;
// The 120 x 90 miniature of the page. Made by the first capture.
extern std::unique_ptr<Bitmap> MiniBitmap;
// The last conversion to JPEG: a copy of the miniature, its settings and its encoded bytes.
extern std::unique_ptr<TJPEGImage> JpegImage;
// The JPEG quality in percent, 0 to 100.
extern int JpegQuality;
// The load progress bar inside the status bar; the status bar owns it.
extern TProgressBar* LoadGauge;

// Back to the state before the first command (for a new main window in the same process).
void ResetSharedState();

} // namespace snapvane
