// File > Save Screenshot: the miniature as a BMP file, or the last conversion re-encoded at the
// current quality as a JPEG file.
#include "app/main_window.h"
#include "app/message_box.h"
#include "files/file_writer.h"
#include "rules/save_format.h"
#include "save/save_dialog.h"

namespace snapvane {

void TForm1::SaveScreenshot1Click() {
    TSaveDialog SaveDialog(*this);
    if (!SaveDialog.Execute()) {
        ShowMessage("Save file was cancelled");
        return;
    }
    const std::string& name = SaveDialog.FileName();
    if (SaveFormatFor(name) == SaveFormat::Bmp) {
        if (!thumbnail_) throw std::runtime_error("There is no screenshot to save yet");
        WriteFileAtomically(name, thumbnail_->Bmp());
        ShowMessage("Screenshot saved to : " + name);
    } else if (!JpegImage()) {
        ShowMessage("Please convert the image to JPEG first!");
    } else {
        WriteFileAtomically(name, thumbnail_->JpegAtQuality(jpeg_quality_));
        ShowMessage("Screenshot saved to : " + name + " (" + std::to_string(jpeg_quality_) + "%)");
    }
}

} // namespace snapvane
