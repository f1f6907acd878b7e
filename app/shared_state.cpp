/*
 * Holds the process-wide state and empties it on request.
 */
#include "app/shared_state.h"

#include "image/jpeg_image.h"

namespace snapvane {

std::unique_ptr<Bitmap> PageBitmap;
std::unique_ptr<Bitmap> MiniBitmap;
// Destroying this needs the full type, hence the jpeg_image.h include.
std::unique_ptr<TJPEGImage> JpegImage;
int JpegQuality = 0;
TProgressBar* LoadGauge = nullptr;

void ResetSharedState() {
    PageBitmap.reset();
    MiniBitmap.reset();
    JpegImage.reset();
    JpegQuality = 0;
    LoadGauge = nullptr;
}

} // namespace snapvane
