#pragma once

#include "files/private_folder.h"
#include "image/bitmap.h"
#include "image/format_choice.h"
#include "image/jpeg_image.h"
#include "image/picture_format.h"
#include "image/quality.h"
#include "image/quality_curve.h"
#include "image/thumbnail.h"

#include <sigc++/signal.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace snapvane {

// What the comparison window may change in the window's model: its own choices, the quality it
// picks (set and converted at once, as the arrow converts) and the curves it measures off the main
// loop.
class ComparisonInput {
public:
    virtual void SetSsimTarget(double ssim) = 0;
    virtual void SetBytesTarget(std::size_t bytes) = 0;
    virtual void SetShowDifference(bool on) = 0;
    // The quality becomes the one set, and the miniature is converted at it. Throws as Convert.
    virtual void ChooseQuality(int quality) = 0;
    // Each compared format's exact quality for the SSIM target (the lowest that reaches it) or the
    // bytes target (the highest that fits), and which format does best; the JPEG's quality is
    // chosen and converted at once. The answers of formats whose curves come later follow as they
    // come. Nothing without the JPEG's curve.
    virtual void FindQuality() = 0;
    virtual void FitSize() = 0;

    // The curves of every quality for the miniature and settings of now: Measure when they have to
    // be measured anew, of each of ComparedFormats (the old ones are gone), Cancel when there is no
    // miniature to measure (any measuring under way is for nothing), Keep when they are the ones
    // there are or being measured. Tells no observer: the comparison that asks shows what follows.
    enum class CurveStep { Keep, Measure, Cancel };
    virtual CurveStep WantCurves() = 0;
    // A measured curve, taken only when it is of the miniature wanted now in one of the formats
    // wanted; or why the curve of one of them could not be measured.
    virtual void CurveMeasured(std::shared_ptr<QualityCurve> curve) = 0;
    virtual void CurveFailed(const PictureFormat& format, const std::string& error) = 0;

protected:
    ~ComparisonInput() = default;
};

// What the main window and its comparison hold and show, without a widget: the page as the last
// capture drew it, the thumbnail with the last conversion, the JPEG settings, the sizes and bars,
// the JPEG as shown, the conversion's figures, and the comparison's choices with the curve of every
// quality. The windows show it, observe it and hand it their input; each command is one operation
// below. An operation that fails keeps what its earlier steps changed, and tells the observers all
// the same. Texts are made from the values when asked for.
class FormModel : public ComparisonInput {
public:
    static constexpr int kDifferenceGain = 4;

    FormModel();

    // Emitted after every change of what the model holds. Observing changes nothing.
    sigc::signal<void()>& SignalChanged() const { return changed_; }

    // The state the commands share.
    // The page as drawn by the last capture, at the size of the browser pane; none before the first
    // capture.
    const Bitmap* PageBitmap() const { return page_bitmap_.get(); }
    // The miniature of the page; none before the first capture, and empty until a capture has drawn
    // its page.
    const Bitmap* MiniBitmap() const { return thumbnail_ ? &thumbnail_->MiniBitmap() : nullptr; }
    // The last conversion to JPEG: a copy of the miniature, its settings and its encoded bytes.
    const TJPEGImage* JpegImage() const { return thumbnail_ ? thumbnail_->JpegImage() : nullptr; }
    // The settings of the next conversion: the quality in percent (0 to 100), grayscale and
    // progressive. A JPEG save takes the quality of the moment.
    int JpegQuality() const { return jpeg_quality_; }
    bool Grayscale() const { return grayscale_; }
    bool Progressive() const { return progressive_; }
    // The byte sizes of the miniature as a BMP file and of the last JPEG conversion; 0 until then.
    int BmpSize() const { return bmpsize_; }
    int JpgSize() const { return jpgsize_; }
    // The folder of the conversion's temporary file: the model's own, made and removed with it.
    const PrivateFolder& TempFolder() const { return temp_folder_; }

    // What the main window shows.
    std::string QualityText() const;
    const Bitmap& BmpPicture() const { return bmp_picture_; }
    std::string BmpSizeText() const;
    int BmpBar() const { return captured_ ? 100 : 0; } // 0..100
    bool CanSave() const { return captured_; }
    const Bitmap& JpgPicture() const { return jpg_picture_; }
    std::string JpgSizeText() const;
    int JpgBar() const; // 0..100: a JPEG larger than the BMP fills it
    // What the last conversion cost and how close it came; empty before any conversion and after
    // each capture.
    std::string Figures() const;

    // The scroll bar and the two check boxes.
    void SetJpegQuality(int quality);
    void SetGrayscale(bool on);
    void SetProgressive(bool on);

    // Capture, in two halves around the page drawing itself: the page picture sized for a pane of
    // width x height, to draw the page into; then, once it is drawn, the page reduced to the
    // miniature of width x height, with its size as a BMP file. A capture whose page never draws
    // changes only the page picture's size.
    Bitmap& PageToDraw(int width, int height);
    void PageDrawn(int width, int height);

    // Conversion: the miniature becomes a JPEG with the settings of now, measured through a
    // temporary file and shown decoded from it. Throws when there is no miniature, and FileError or
    // JpegError from the file and the codec.
    void Convert();

    // Save Screenshot to the file name chosen: a name whose extension is ".bmp" in any case gets
    // the miniature as a BMP file; any other gets the last conversion's picture encoded again at
    // the quality set now, with its own grayscale and progressive settings. Returns the message to
    // show. Throws FileError when the file cannot be written.
    std::string Save(const std::string& name) const;

    // What the comparison shows: the BMP beside the JPEG or, with the difference shown, how far
    // each pixel of the JPEG is from the BMP's (kDifferenceGain times, clipped), each captioned;
    // the line under them; the choices of its targets with each format's answer to the last
    // search; and the curve of each compared format, once measured (none before, and the note says
    // what is missing).
    std::string BmpCaption() const;
    bool ShowDifference() const { return show_difference_; }
    Bitmap ComparedPicture() const;
    std::string ComparedCaption() const;
    std::string ComparisonText() const;
    double SsimTarget() const { return ssim_target_; }
    std::size_t BytesTarget() const { return bytes_target_; }
    std::string AnswersText() const;
    // The formats compared, in this order: the JPEG the arrow makes (with the grayscale and
    // progressive settings), then WebP and AVIF at the efforts the core chooses among for the
    // miniature's size, with the grayscale setting. A .webp or .avif save writes its format.
    std::vector<PictureFormat> ComparedFormats() const;
    static std::string FormatName(const PictureFormat& format); // "JPEG", "WebP", "AVIF"
    // Each compared format's curve, in their order; none until measured.
    const std::vector<std::shared_ptr<QualityCurve>>& Curves() const { return curves_; }
    // The JPEG's curve, the one whose qualities the comparison chooses.
    const std::shared_ptr<QualityCurve>& JpegCurve() const;
    std::string CurveNote() const;

    // What the comparison changes.
    void SetSsimTarget(double ssim) override;
    void SetBytesTarget(std::size_t bytes) override;
    void SetShowDifference(bool on) override;
    void ChooseQuality(int quality) override;
    void FindQuality() override;
    void FitSize() override;
    CurveStep WantCurves() override;
    void CurveMeasured(std::shared_ptr<QualityCurve> curve) override;
    void CurveFailed(const PictureFormat& format, const std::string& error) override;

private:
    // Runs an operation and then tells the observers, also when it fails half-way.
    template <typename Operation> void Changing(Operation operation);
    void ConvertNow();
    // A search of the comparison's for target: every curve there is answers, and the JPEG's
    // quality is chosen.
    void Search(const QualityTarget& target);
    // Each curve's answer to the search standing, and the best of them once every curve is in.
    void Answer();
    // Where format is among the formats wanted; none when it is not one of them.
    std::optional<std::size_t> WantedIndex(const PictureFormat& format) const;

    mutable sigc::signal<void()> changed_;

    std::unique_ptr<Bitmap> page_bitmap_;
    std::unique_ptr<Thumbnail>
        thumbnail_; // the miniature and the last conversion; from the first capture
    int jpeg_quality_ = 80;
    bool grayscale_ = false;
    bool progressive_ = false;
    int bmpsize_ = 0;
    int jpgsize_ = 0;
    PrivateFolder temp_folder_;

    // What the windows show of the capture and of the last conversion that got as far as showing
    // its JPEG: its size, its share of the BMP and, until the next capture, its figures.
    bool captured_ = false;
    Bitmap bmp_picture_;
    Bitmap jpg_picture_;
    struct ShownJpeg {
        int bytes = 0;
        int percent = 0;
        std::optional<QualityFigures> figures;
    };
    std::optional<ShownJpeg> shown_jpeg_;

    // The comparison's choices; the source of the curves wanted (the miniature, in each of the
    // formats), each curve once measured or why it could not be; the last search, with each
    // curve's exact quality (none: no quality meets it) and the best format's place once every
    // curve has answered.
    double ssim_target_ = 0.95;
    std::size_t bytes_target_ = 3000;
    bool show_difference_ = false;
    bool curves_wanted_ = false;
    Bitmap curve_miniature_;
    std::vector<PictureFormat> curve_formats_;
    std::vector<std::shared_ptr<QualityCurve>> curves_;
    std::vector<std::string> curve_errors_;
    std::optional<QualityTarget> search_;
    std::vector<std::optional<int>> answers_;
    std::optional<std::size_t> best_;
};

} // namespace snapvane
