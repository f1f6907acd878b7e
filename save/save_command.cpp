// File > Save Screenshot: the miniature as a BMP file, or the last conversion re-encoded at the
// current quality as a JPEG file.
#include "app/main_window.h"
#include "app/message_box.h"
#include "app/shared_state.h"
#include "files/file_writer.h"
#include "image/bmp_file.h"
#include "image/jpeg_image.h"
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
        if (!MiniBitmap) throw std::runtime_error("There is no screenshot to save yet");
        WriteFileAtomically(name, EncodeBmp(*MiniBitmap));
        ShowMessage("Screenshot saved to : " + name);
    } else if (!JpegImage) {
        ShowMessage("Please convert the image to JPEG first!");
    } else {
        JpegImage->SetQuality(JpegQuality);
        WriteFileAtomically(name, JpegImage->Compress());
        ShowMessage("Screenshot saved to : " + name + " (" + std::to_string(JpegImage->Quality()) +
                    "%)");
    }
}

} // namespace snapvane
