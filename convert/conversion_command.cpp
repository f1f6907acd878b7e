// The quality scroll bar and the arrow button: the miniature becomes a JPEG, measured through a
// temporary file in the window's private folder and shown beside the BMP.
#include "app/busy_cursor.h"
#include "app/main_window.h"
#include "files/file_size.h"
#include "files/picture_file.h"
#include "files/plain_file_writer.h"
#include "rules/size_ratio.h"
#include "rules/texts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <vector>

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
    jpeg_quality_ = position;
    Label2.set_text(PercentText(position));
}

void TForm1::SpeedButton1Click() {
    BusyCursor busy(*this);
    // Every capture so far stopped before the miniature got its size: nothing to convert.
    if (thumbnail_ && thumbnail_->MiniBitmap().Empty())
        throw ConvertError(
            "There is no screenshot to convert yet. Load a page and capture it first");
    if (!thumbnail_) throw ConvertError("Cannot assign a nil to a TJPEGImage");

    thumbnail_->SetQuality(jpeg_quality_);
    thumbnail_->SetGrayscale(GrayScaleCheckBox.get_active());
    thumbnail_->SetProgressive(ProgEncodeCheckBox.get_active());
    const std::vector<std::uint8_t>& jpeg = thumbnail_->Convert();

    // The size and the picture shown are those of the file.
    const std::string temp_file = TempFolder.FilePath(kTempFileName);
    WriteFilePlainly(temp_file, jpeg);
    struct RemoveWhenDone {
        const std::string& path;
        ~RemoveWhenDone() { std::remove(path.c_str()); } // a file that does not decode goes too
    } remove_when_done{temp_file};
    jpgsize = FileSizeOf(temp_file);
    JpgImage.SetPicture(LoadPictureFile(temp_file));

    jpgsizeBar.SetSmooth(true);
    jpgsizeBar.SetRange(0, 100);
    jpgsizeBar.SetStep(1);
    jpgsizeBar.SetPosition(JpegPercentOfBmp(jpgsize, bmpsize));
    ljpgsize.set_text(SizeText(jpgsize));
    ShowConversionFigures();
}

} // namespace snapvane
