/*
 * Keeps the JPEG quality and its text in step, from construction on.
 */
#include "form/form_model.h"

#include "rules/texts.h"

#include <algorithm>

namespace snapvane {

FormModel::FormModel() {
    SetJpegQuality(80);
}

void FormModel::SetJpegQuality(int quality) {
    // 130 is stored as 100, -5 as 0.
    jpeg_quality_ = std::clamp(quality, 0, 100);
    quality_text_ = PercentText(jpeg_quality_);
}

} // namespace snapvane
