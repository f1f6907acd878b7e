// The Capture command on the window's model: the page drawn at the size of the browser pane becomes
// the miniature, shown with its size as a BMP file.
#include "form/form_model.h"
#include "rules/texts.h"

#include <stdexcept>

namespace snapvane {

Bitmap& FormModel::PageToDraw(int width, int height) {
    if (!page_bitmap_) page_bitmap_ = std::make_unique<Bitmap>();
    if (!thumbnail_) thumbnail_ = std::make_unique<Thumbnail>();
    page_bitmap_->SetSize(width, height);
    return *page_bitmap_;
}

void FormModel::PageDrawn(int width, int height) {
    if (!page_bitmap_ || !thumbnail_) throw std::logic_error("A page was drawn for no capture");
    thumbnail_->Reduce(*page_bitmap_, width, height);
    bmp_picture_ = thumbnail_->MiniBitmap();
    bmpsize_ = static_cast<int>(thumbnail_->Bmp().size());
    bmp_bar_ = 100;
    bmp_size_text_ = SizeText(bmpsize_);
    can_save_ = true;
    figures_.clear(); // they were of the miniature before
}

} // namespace snapvane
