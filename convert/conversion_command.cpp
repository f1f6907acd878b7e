// The quality scroll bar and the arrow button: the miniature becomes a JPEG, measured through a
// temporary file and shown beside the BMP.
#include "app/busy_cursor.h"
#include "app/main_window.h"
#include "app/shared_state.h"
#include "files/file_size.h"
#include "files/file_writer.h"
#include "image/jpeg_image.h"
#include "image/picture_file.h"
#include "rules/size_ratio.h"
#include "rules/texts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sys/stat.h>

namespace snapvane {
namespace {

constexpr const char* kTempFileName = "_TMPIMG.JPG";

class ConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes the temporary file in the working directory, replacing an older one but never writing
// through a symbolic link put in its place.
void WriteTempFile(const std::string& path, std::span<const std::uint8_t> bytes) {
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
        throw FileError("Cannot create file \"" + path +
                        "\". A symbolic link is in its place and is not followed");
    WriteFileAtomically(path, bytes);
}

// The full path of name in the working directory, so that messages say where it is; just name when
// the working directory has no path any more (it was removed).
std::string InWorkingDirectory(const std::string& name) {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::current_path(error);
    return error ? name : (folder / name).string();
}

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

    const std::string temp_file = InWorkingDirectory(kTempFileName);
    WriteTempFile(temp_file, JpegImage->Compress());
    jpgsize = FileSizeOf(temp_file);
    JpgImage.SetPicture(LoadPictureFile(temp_file));
    std::remove(temp_file.c_str());

    jpgsizeBar.SetSmooth(true);
    jpgsizeBar.SetRange(0, 100);
    jpgsizeBar.SetStep(1);
    jpgsizeBar.SetPosition(JpegPercentOfBmp(jpgsize, bmpsize));
    ljpgsize.set_text(SizeText(jpgsize));
    ShowConversionFigures();
}

} // namespace snapvane
