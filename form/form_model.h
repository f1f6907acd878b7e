#pragma once

#include "files/private_folder.h"
#include "image/bitmap.h"
#include "image/jpeg_image.h"
#include "image/quality_curve.h"
#include "image/thumbnail.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace snapvane {

// What the main window holds and shows, without a widget: the page as the last capture drew it,
// the thumbnail with the last conversion, the JPEG quality, the sizes with their texts and bars,
// the JPEG as shown, the conversion's figures and the curve of every quality. The window shows it
// and hands its input to the operations below, one for each of its commands: the capture
// (capture/), the conversion and the comparison (convert/) and the save (save/). An operation that
// fails keeps what its earlier steps changed, and the window shows that.
class FormModel {
public:
    FormModel();

    // The state the commands share.
    // The page as drawn by the last capture, at the size of the browser pane; none before the first
    // capture.
    const Bitmap* PageBitmap() const { return page_bitmap_.get(); }
    // The miniature of the page; none before the first capture, and empty until a capture has drawn
    // its page.
    const Bitmap* MiniBitmap() const { return thumbnail_ ? &thumbnail_->MiniBitmap() : nullptr; }
    // The last conversion to JPEG: a copy of the miniature, its settings and its encoded bytes.
    const TJPEGImage* JpegImage() const { return thumbnail_ ? thumbnail_->JpegImage() : nullptr; }
    // The JPEG quality in percent, 0 to 100.
    int JpegQuality() const { return jpeg_quality_; }
    // The byte sizes of the miniature as a BMP file and of the last JPEG conversion; 0 until then.
    int BmpSize() const { return bmpsize_; }
    int JpgSize() const { return jpgsize_; }
    // The folder of the conversion's temporary file: the model's own, made and removed with it.
    const PrivateFolder& TempFolder() const { return temp_folder_; }

    // What the window shows.
    const std::string& QualityText() const { return quality_text_; }
    const Bitmap& BmpPicture() const { return bmp_picture_; }
    const std::string& BmpSizeText() const { return bmp_size_text_; }
    int BmpBar() const { return bmp_bar_; } // 0..100
    bool CanSave() const { return can_save_; }
    const Bitmap& JpgPicture() const { return jpg_picture_; }
    const std::string& JpgSizeText() const { return jpg_size_text_; }
    int JpgBar() const { return jpg_bar_; } // 0..100: a JPEG larger than the BMP fills it
    // What the last conversion cost and how close it came; empty before any conversion and after
    // each capture.
    const std::string& Figures() const { return figures_; }

    // The scroll bar: the quality of the next conversion and JPEG save.
    void SetJpegQuality(int quality);

    // Capture, in two halves around the page drawing itself: the page picture sized for a pane of
    // width x height, to draw the page into; then, once it is drawn, the page reduced to the
    // miniature of width x height, with its size as a BMP file. A capture whose page never draws
    // changes only the page picture's size.
    Bitmap& PageToDraw(int width, int height);
    void PageDrawn(int width, int height);

    // Conversion: the miniature becomes a JPEG at the quality set, with these settings, measured
    // through a temporary file and shown decoded from it. Throws when there is no miniature, and
    // FileError or JpegError from the file and the codec.
    void Convert(bool grayscale, bool progressive);

    // Comparison: the curve of every quality for the miniature and these settings. Measure when it
    // has to be measured anew (the old one is gone), Cancel when there is no miniature to measure
    // (any measuring under way is for nothing), Keep when it is the one there is or being measured.
    enum class CurveStep { Keep, Measure, Cancel };
    CurveStep WantCurve(bool grayscale, bool progressive);
    // The measured curve, taken only when it is of the miniature and settings wanted now; or why
    // the curve wanted could not be measured.
    void CurveMeasured(std::shared_ptr<QualityCurve> curve);
    void CurveFailed(const std::string& error);
    // The curve wanted, once measured; none before, and the note says why.
    const std::shared_ptr<QualityCurve>& Curve() const { return curve_; }
    const std::string& CurveNote() const { return curve_note_; }
    // The line under the compared pictures: the figures, or why there are none.
    std::string ComparisonText() const;
    // The quality for a target: the lowest whose SSIM is at least ssim, or the highest whose JPEG
    // takes at most bytes. When no quality meets it, none and the line that says so; without a
    // curve, none and no line.
    struct Choice {
        std::optional<int> quality;
        std::string none_meets;
    };
    Choice QualityReaching(double ssim);
    Choice QualityWithin(std::size_t bytes);

    // Save Screenshot to the file name chosen: a name whose extension is ".bmp" in any case gets
    // the miniature as a BMP file; any other gets the last conversion's picture encoded again at
    // the quality set now, with its own grayscale and progressive settings. Returns the message to
    // show. Throws FileError when the file cannot be written.
    std::string Save(const std::string& name) const;

private:
    std::unique_ptr<Bitmap> page_bitmap_;
    std::unique_ptr<Thumbnail>
        thumbnail_; // the miniature and the last conversion; from the first capture
    int jpeg_quality_ = 80;
    int bmpsize_ = 0;
    int jpgsize_ = 0;
    PrivateFolder temp_folder_;

    std::string quality_text_;
    Bitmap bmp_picture_;
    std::string bmp_size_text_;
    int bmp_bar_ = 0;
    bool can_save_ = false;
    Bitmap jpg_picture_;
    std::string jpg_size_text_;
    int jpg_bar_ = 0;
    std::string figures_;

    // The source of the curve wanted, and the curve once measured.
    bool curve_wanted_ = false;
    Bitmap curve_miniature_;
    bool curve_grayscale_ = false;
    bool curve_progressive_ = false;
    std::shared_ptr<QualityCurve> curve_;
    std::string curve_note_;
};

} // namespace snapvane
