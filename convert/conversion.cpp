// The conversion on the window's model: the miniature becomes a JPEG at the quality set, measured
// through a temporary file in the model's private folder and shown decoded from that file.
#include "files/file_size.h"
#include "files/picture_file.h"
#include "files/plain_file_writer.h"
#include "form/form_model.h"
#include "rules/size_ratio.h"
#include "rules/texts.h"

#include <algorithm>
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

// Removes the file when it goes, also when what came between failed.
struct RemoveWhenDone {
    const std::string& path;
    ~RemoveWhenDone() { std::remove(path.c_str()); }
};

} // namespace

void FormModel::Convert(bool grayscale, bool progressive) {
    if (!thumbnail_) throw ConvertError("Cannot assign a nil to a TJPEGImage");
    // Every capture so far stopped before the miniature got its size: nothing to convert.
    if (thumbnail_->MiniBitmap().Empty())
        throw ConvertError(
            "There is no screenshot to convert yet. Load a page and capture it first");

    thumbnail_->SetQuality(jpeg_quality_);
    thumbnail_->SetGrayscale(grayscale);
    thumbnail_->SetProgressive(progressive);
    const std::vector<std::uint8_t>& jpeg = thumbnail_->Convert();

    // The size and the picture shown are those of the file.
    const std::string temp_file = temp_folder_.FilePath(kTempFileName);
    WriteFilePlainly(temp_file, jpeg);
    const RemoveWhenDone remove_when_done{temp_file}; // a file that does not decode goes too
    jpgsize_ = FileSizeOf(temp_file);
    jpg_picture_ = LoadPictureFile(temp_file);

    const int percent = JpegPercentOfBmp(jpgsize_, bmpsize_);
    jpg_bar_ = std::clamp(percent, 0, 100);
    jpg_size_text_ = SizeText(jpgsize_);
    const QualityFigures& figures = thumbnail_->Figures();
    figures_ = ConversionFiguresText(jpgsize_, percent, figures.psnr_db, figures.ssim);
}

} // namespace snapvane
