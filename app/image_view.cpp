#include "app/image_view.h"

#include <atkmm/object.h>

namespace snapvane {

TImage::TImage() {
    get_accessible()->set_role(Atk::ROLE_IMAGE); // a picture to a screen reader, not a canvas
}

void TImage::SetPicture(const Bitmap& picture) {
    picture_ = picture;
    surface_ = {};
    if (!picture_.Empty()) {
        surface_ =
            Cairo::ImageSurface::create(Cairo::FORMAT_RGB24, picture_.Width(), picture_.Height());
        unsigned char* data = surface_->get_data();
        const int stride = surface_->get_stride();
        for (int y = 0; y < picture_.Height(); ++y) {
            const std::uint8_t* source = picture_.Row(y);
            auto* target = reinterpret_cast<std::uint32_t*>(data + y * stride);
            for (int x = 0; x < picture_.Width(); ++x, source += 3)
                target[x] = source[0] | (source[1] << 8) | (source[2] << 16);
        }
        surface_->mark_dirty();
    }
    queue_draw();
}

bool TImage::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    if (surface_) {
        cr->set_source(surface_, 0, 0);
        cr->paint();
    }
    return true;
}

} // namespace snapvane
