// The quality scroll bar and the arrow button: the miniature becomes a JPEG, measured through a
// temporary file in the window's private folder and shown beside the BMP.
#include "app/busy_cursor.h"
#include "app/main_window.h"
#include "app/shared_state.h"
#include "files/file_size.h"
#include "files/plain_file_writer.h"
#include "image/jpeg_image.h"
#include "image/picture_file.h"
#include "rules/size_ratio.h"
#include "rules/texts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace snapvane {
namespace {

constexpr const char* kTempFileName = "_TMPIMG.JPG";

class ConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace

void TForm1::ScrollBar1Change() {
    const int position = static_cast<int>(std::lround(ScrollBar1.get_value()));
    JpegQuality = position;
    Label2.set_text(PercentText(position));
}

void TForm1::SpeedButton1Click() {
    BusyCursor busy(*this);
    // Every capture so far stopped before the miniature got its size: nothing to convert.
    if (MiniBitmap && MiniBitmap->Empty())
        throw ConvertError(
            "There is no screenshot to convert yet. Load a page and capture it first");

    JpegImage.reset();
    auto image = std::make_unique<TJPEGImage>();
    image->SetQuality(JpegQuality);
    image->SetGrayscale(GrayScaleCheckBox.get_active());
    image->SetProgressive(ProgEncodeCheckBox.get_active());
    if (!MiniBitmap) throw ConvertError("Cannot assign a nil to a TJPEGImage");
    image->Assign(*MiniBitmap);
    JpegImage = std::move(image);

    const std::string temp_file = TempFolder.FilePath(kTempFileName);
    WriteFilePlainly(temp_file, JpegImage->Compress());
    try {
        jpgsize = FileSizeOf(temp_file);
        JpgImage.SetPicture(LoadPictureFile(temp_file));
    } catch (...) {
        std::remove(temp_file.c_str()); // a file that does not decode goes as well
        throw;
    }
    std::remove(temp_file.c_str());

    jpgsizeBar.SetSmooth(true);
    jpgsizeBar.SetRange(0, 100);
    jpgsizeBar.SetStep(1);
    jpgsizeBar.SetPosition(JpegPercentOfBmp(jpgsize, bmpsize));
    ljpgsize.set_text(SizeText(jpgsize));
    ShowConversionFigures();
}

} // namespace snapvane
