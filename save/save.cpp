// Save Screenshot on the window's model: the miniature as a BMP file, or the last conversion
// encoded again at the quality set now as a JPEG file.
#include "files/file_writer.h"
#include "form/form_model.h"
#include "rules/save_format.h"
#include "rules/texts.h"

#include <stdexcept>

namespace snapvane {

std::string FormModel::Save(const std::string& name) const {
    if (SaveFormatFor(name) == SaveFormat::Bmp) {
        if (!thumbnail_ || thumbnail_->Bmp().empty()) throw std::runtime_error(kNothingToSaveText);
        WriteFileAtomically(name, thumbnail_->Bmp());
        return SavedText(name);
    }
    if (!JpegImage()) return kConvertFirstText;
    WriteFileAtomically(name, thumbnail_->JpegAtQuality(jpeg_quality_));
    return SavedText(name, jpeg_quality_);
}

} // namespace snapvane
