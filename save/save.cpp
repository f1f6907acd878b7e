// Save Screenshot on the window's model: the miniature as a BMP file, or the last conversion
// encoded again at the quality set now as a JPEG file.
#include "files/file_writer.h"
#include "form/form_model.h"
#include "rules/save_format.h"

#include <stdexcept>

namespace snapvane {

std::string FormModel::Save(const std::string& name) const {
    if (SaveFormatFor(name) == SaveFormat::Bmp) {
        if (!thumbnail_ || thumbnail_->Bmp().empty())
            throw std::runtime_error("There is no screenshot to save yet");
        WriteFileAtomically(name, thumbnail_->Bmp());
        return "Screenshot saved to : " + name;
    }
    if (!JpegImage()) return "Please convert the image to JPEG first!";
    WriteFileAtomically(name, thumbnail_->JpegAtQuality(jpeg_quality_));
    return "Screenshot saved to : " + name + " (" + std::to_string(jpeg_quality_) + "%)";
}

} // namespace snapvane
