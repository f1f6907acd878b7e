/*
 * Carries out the commands of the main window and its comparison on one set of values, and makes
 * the texts shown from those values. Commands signal through Changing; PageToDraw and WantCurves
 * alter state without a signal. A capture is PageToDraw, then PageDrawn; ConvertNow then turns the
 * miniature into the JPEG whose size, picture and figures are shown. For the comparison,
 * WantCurves fixes the miniature and formats, CurveMeasured and CurveFailed fill in the results,
 * and Search and Answer work out qualities from them. curve_formats_, curves_, curve_errors_ and
 * answers_ are parallel, one slot per format with the JPEG first.
 */
#include "form/form_model.h"

#include "files/file_size.h"
#include "files/file_writer.h"
#include "files/picture_file.h"
#include "files/plain_file_writer.h"
#include "image/magnify.h"
#include "image/picture_format.h"
#include "rules/save_format.h"
#include "rules/size_ratio.h"
#include "rules/texts.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <utility>
#include <vector>

namespace snapvane {
namespace {

// One fixed name is enough because the folder has a unique name of its own. The extension matters:
// LoadPictureFile picks the JPEG decoder by it.
constexpr const char* kTempFileName = "_TMPIMG.JPG";

// Thrown by ConvertNow before it touches any state, when there is no miniature to convert.
class ConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Removes the file when it goes, also when what came between failed.
struct RemoveWhenDone {
    // A reference, so the string named here has to outlive the guard.
    const std::string& path;
    // The result of the removal is ignored: a destructor that may run while an exception unwinds
    // has nobody to report to.
    ~RemoveWhenDone() { std::remove(path.c_str()); }
};

// An empty size leaves the bare title, "BMP" rather than "BMP: ".
std::string Caption(const std::string& what, const std::string& size) {
    return size.empty() ? what : what + ": " + size;
}

} // namespace

FormModel::FormModel() = default;

// Operations must not nest: a command that includes a conversion calls ConvertNow, not Convert, so
// that observers hear of it once, with all values in place.
template <typename Operation> void FormModel::Changing(Operation operation) {
    try {
        operation();
    } catch (...) {
        // Steps done before the failure are kept, so observers have to redraw before the exception
        // goes on to the caller.
        changed_.emit();
        throw;
    }
    changed_.emit();
}

// The settings.

void FormModel::SetJpegQuality(int quality) {
    // Clamped before the comparison, so 150 asked for when 100 is set counts as no change and
    // emits nothing.
    quality = std::clamp(quality, 0, 100);
    if (quality == jpeg_quality_) return;
    Changing([&] { jpeg_quality_ = quality; });
}

void FormModel::SetGrayscale(bool on) {
    if (on == grayscale_) return;
    Changing([&] { grayscale_ = on; });
}

void FormModel::SetProgressive(bool on) {
    if (on == progressive_) return;
    Changing([&] { progressive_ = on; });
}

std::string FormModel::QualityText() const {
    return PercentText(jpeg_quality_);
}

// Capture: the page drawn at the size of the browser pane becomes the miniature, shown with its
// size as a BMP file.

Bitmap& FormModel::PageToDraw(int width, int height) {
    // Both objects are made once and reused by later captures. From here on MiniBitmap() is not
    // null, but the miniature stays empty until PageDrawn, which is why callers test for both.
    if (!page_bitmap_) page_bitmap_ = std::make_unique<Bitmap>();
    if (!thumbnail_) thumbnail_ = std::make_unique<Thumbnail>();
    page_bitmap_->SetSize(width, height);
    return *page_bitmap_;
}

void FormModel::PageDrawn(int width, int height) {
    // PageToDraw has to come first, as it creates both objects.
    if (!page_bitmap_ || !thumbnail_) throw std::logic_error("A page was drawn for no capture");
    Changing([&] {
        thumbnail_->Reduce(*page_bitmap_, width, height);
        bmp_picture_ = thumbnail_->MiniBitmap();
        bmpsize_ = static_cast<int>(thumbnail_->Bmp().size());
        captured_ = true;
        // Only the figures go. The size and percent stay, since the JPEG of the earlier conversion
        // is still the one shown.
        if (shown_jpeg_) shown_jpeg_->figures.reset(); // they were of the miniature before
    });
}

std::string FormModel::BmpSizeText() const {
    return captured_ ? SizeText(bmpsize_) : "";
}

// Conversion: the miniature becomes a JPEG, measured through a temporary file in the model's
// private folder and shown decoded from that file.

void FormModel::Convert() {
    Changing([this] { ConvertNow(); });
}

void FormModel::ConvertNow() {
    // No thumbnail exists before the first PageToDraw.
    if (!thumbnail_) throw ConvertError("Cannot assign a nil to a TJPEGImage");
    // Every capture so far stopped before the miniature got its size: nothing to convert.
    if (thumbnail_->MiniBitmap().Empty())
        throw ConvertError(
            "There is no screenshot to convert yet. Load a page and capture it first");

    // The settings have to reach the thumbnail before Convert, which encodes with them.
    thumbnail_->SetQuality(jpeg_quality_);
    thumbnail_->SetGrayscale(grayscale_);
    thumbnail_->SetProgressive(progressive_);
    const std::vector<std::uint8_t>& jpeg = thumbnail_->Convert();

    // The size and the picture shown are those of the file.
    const std::string temp_file = temp_folder_.FilePath(kTempFileName);
    WriteFilePlainly(temp_file, jpeg);
    // Declared after the write because WriteFilePlainly removes its own file when it fails; from
    // here on every way out, a throw included, removes it.
    const RemoveWhenDone remove_when_done{temp_file}; // a file that does not decode goes too
    // Set before decoding: if the load below throws, jpgsize_ is already the new size while
    // shown_jpeg_ and the picture remain those of the previous conversion.
    jpgsize_ = FileSizeOf(temp_file);
    jpg_picture_ = LoadPictureFile(temp_file);
    shown_jpeg_ = ShownJpeg{jpgsize_, JpegPercentOfBmp(jpgsize_, bmpsize_), thumbnail_->Figures()};
}

std::string FormModel::JpgSizeText() const {
    return shown_jpeg_ ? SizeText(shown_jpeg_->bytes) : "";
}

int FormModel::JpgBar() const {
    // A JPEG at 130 percent of the BMP fills the bar at 100; Figures still gets the 130.
    return shown_jpeg_ ? std::clamp(shown_jpeg_->percent, 0, 100) : 0;
}

std::string FormModel::Figures() const {
    // Empty in two cases: nothing converted yet, or a capture since the last conversion has
    // dropped the figures.
    if (!shown_jpeg_ || !shown_jpeg_->figures) return "";
    return ConversionFiguresText(shown_jpeg_->bytes, shown_jpeg_->percent,
                                 shown_jpeg_->figures->psnr_db, shown_jpeg_->figures->ssim);
}

// Save Screenshot: the miniature as a BMP file, or as a WebP or AVIF file at the quality set now,
// or the last conversion encoded again at the quality set now as a JPEG file.

std::string FormModel::Save(const std::string& name) const {
    const SaveFormat format = SaveFormatFor(name);
    if (format == SaveFormat::Jpeg) {
        // Having no conversion is answered with a message as the return value, whereas a missing
        // miniature below throws.
        if (!JpegImage()) return kConvertFirstText;
        WriteFileAtomically(name, thumbnail_->JpegAtQuality(jpeg_quality_));
        return SavedText(name, jpeg_quality_);
    }
    if (!thumbnail_ || thumbnail_->Bmp().empty()) throw std::runtime_error(kNothingToSaveText);
    if (format == SaveFormat::Bmp) {
        WriteFileAtomically(name, thumbnail_->Bmp());
        return SavedText(name);
    }
    // The miniature shown, in the format the comparison measures, at the quality set now.
    const Codec codec = format == SaveFormat::Webp ? Codec::kWebp : Codec::kAvif;
    // Taking the entry from ComparedFormats gives the file the same effort and grayscale setting
    // as the curve measured for that codec.
    for (const PictureFormat& compared : ComparedFormats())
        if (compared.codec == codec) {
            WriteFileAtomically(name,
                                EncodePicture(thumbnail_->MiniBitmap(), {compared, jpeg_quality_}));
            return SavedText(name, jpeg_quality_);
        }
    throw std::logic_error("No compared format for the file name");
}

// The comparison: the two miniatures with the line under them, and the curve of every quality of
// the miniature in each compared format, with each format's quality for a target.

std::string FormModel::BmpCaption() const {
    return Caption("BMP", bmp_picture_.Empty() ? "" : BmpSizeText());
}

void FormModel::SetShowDifference(bool on) {
    if (on == show_difference_) return;
    Changing([&] { show_difference_ = on; });
}

Bitmap FormModel::ComparedPicture() const {
    if (!show_difference_) return jpg_picture_;
    // The sizes differ when the pane was resized between the last conversion and a newer capture;
    // no pixel-by-pixel difference exists then, and an empty bitmap is returned.
    const bool comparable = !bmp_picture_.Empty() && bmp_picture_.Width() == jpg_picture_.Width() &&
                            bmp_picture_.Height() == jpg_picture_.Height();
    return comparable ? AmplifiedDifference(bmp_picture_, jpg_picture_, kDifferenceGain) : Bitmap();
}

std::string FormModel::ComparedCaption() const {
    if (show_difference_) return "Difference × " + std::to_string(kDifferenceGain);
    return Caption("JPEG", jpg_picture_.Empty() ? "" : JpgSizeText());
}

std::string FormModel::ComparisonText() const {
    // After a new capture the figures are empty although a JPEG is still shown, so the text falls
    // through to kNoJpegText until the next conversion.
    if (const std::string figures = Figures(); !figures.empty()) return figures;
    if (!MiniBitmap() || MiniBitmap()->Empty()) return kNoScreenshotText;
    return kNoJpegText;
}

void FormModel::SetSsimTarget(double ssim) {
    if (ssim == ssim_target_) return;
    Changing([&] { ssim_target_ = ssim; });
}

void FormModel::SetBytesTarget(std::size_t bytes) {
    if (bytes == bytes_target_) return;
    Changing([&] { bytes_target_ = bytes; });
}

// Converts even when the quality is already the one set, unlike SetJpegQuality, because the
// settings or the miniature may have changed since. The quality stays set if the conversion
// throws.
void FormModel::ChooseQuality(int quality) {
    Changing([&] {
        jpeg_quality_ = std::clamp(quality, 0, 100);
        ConvertNow();
    });
}

void FormModel::FindQuality() {
    // Just one of the two targets is filled in; Answer and AnswersText tell the kind of search by
    // whether ssim is present.
    Search({ssim_target_, std::nullopt});
}

void FormModel::FitSize() {
    Search({std::nullopt, bytes_target_});
}

void FormModel::Search(const QualityTarget& target) {
    // A JPEG curve also means that curves_ is not empty, so answers_.front() below exists once
    // Answer has sized answers_ to match.
    if (!JpegCurve()) return;
    Changing([&] {
        search_ = target;
        Answer();
        // When no JPEG quality meets the target, the quality and picture stay as they are, but the
        // search stands and its answers are shown.
        if (answers_.front()) {
            jpeg_quality_ = *answers_.front();
            ConvertNow();
        }
    });
}

void FormModel::Answer() {
    // Starts over each time, so with no search standing this just clears the answers and sizes
    // them to curves_.
    answers_.assign(curves_.size(), std::nullopt);
    best_.reset();
    if (!search_) return;
    std::vector<QualityCurve> all;
    for (std::size_t i = 0; i < curves_.size(); ++i) {
        if (!curves_[i]) continue;
        answers_[i] = ExactQuality(*curves_[i], *search_);
        all.push_back(*curves_[i]);
    }
    // The best is the core's pick, once every format can take part.
    if (all.size() == curves_.size())
        if (const std::optional<FormatPick> pick = PickFormat(all, *search_)) best_ = pick->curve;
}

// Builds the target, then one part per format, as in "target: JPEG part; WebP still measuring;
// AVIF not measured.", then the best format if there is one.
std::string FormModel::AnswersText() const {
    if (!search_) return "";
    std::string text = search_->ssim ? SsimTargetText(*search_->ssim)
                                     : BytesTargetText(search_->bytes.value_or(0));
    for (std::size_t i = 0; i < curves_.size(); ++i) {
        const std::string name = FormatName(curve_formats_[i]);
        text += i == 0 ? ": " : "; ";
        QualityCurve* curve = curves_[i].get();
        if (!curve) {
            text += name + (curve_errors_[i].empty() ? " still measuring" : " not measured");
        } else if (const std::optional<int> quality = answers_[i]) {
            text += FormatAnswerText(name, *quality, curve->Bytes(*quality),
                                     curve->Figures(*quality).ssim);
        } else if (search_->ssim) {
            // No quality reaches the SSIM target, so the text names the quality that comes nearest
            // and its SSIM.
            const int best = curve->BestSsimQuality();
            text +=
                name + ": " + NoQualityReachesText(*search_->ssim, curve->Figures(best).ssim, best);
        } else {
            // Even the lowest quality exceeds the bytes target, so the text gives the size at that
            // quality.
            text +=
                name + ": " +
                NoQualityFitsText(search_->bytes.value_or(0), curve->Bytes(QualityCurve::kLowest));
        }
    }
    text += ".";
    if (best_)
        text += (search_->ssim ? " Smallest: " : " Closest: ") +
                FormatName(curve_formats_[*best_]) + ".";
    return text;
}

std::vector<PictureFormat> FormModel::ComparedFormats() const {
    // The JPEG must stay first: JpegCurve, Search and the quality it chooses all rely on the front
    // slot.
    PictureFormat jpeg;
    jpeg.grayscale = grayscale_;
    jpeg.progressive = progressive_;
    std::vector<PictureFormat> formats = {jpeg};
    const Bitmap* miniature = MiniBitmap();
    // The JPEG among these is skipped, as the one above already stands for it with the user's
    // progressive setting. Before a capture the size passed is 0 x 0.
    for (const PictureFormat& format : AutoFormats(grayscale_, miniature ? miniature->Width() : 0,
                                                   miniature ? miniature->Height() : 0))
        if (format.codec != Codec::kJpeg) formats.push_back(format);
    return formats;
}

std::string FormModel::FormatName(const PictureFormat& format) {
    return CodecTitle(format.codec);
}

const std::shared_ptr<QualityCurve>& FormModel::JpegCurve() const {
    // Static because a reference is returned, which has to stay valid after the call.
    static const std::shared_ptr<QualityCurve> kNone;
    return curves_.empty() ? kNone : curves_.front();
}

std::optional<std::size_t> FormModel::WantedIndex(const PictureFormat& format) const {
    for (std::size_t i = 0; i < curve_formats_.size(); ++i)
        if (curve_formats_[i] == format) return i;
    return std::nullopt;
}

ComparisonInput::CurveStep FormModel::WantCurves() {
    static const Bitmap kNone;
    const Bitmap& miniature = MiniBitmap() ? *MiniBitmap() : kNone;
    const std::vector<PictureFormat> formats = ComparedFormats();
    // The miniature is compared by value with the copy kept below, so a new capture with an equal
    // picture keeps the curves. A change of grayscale or progressive alters the formats and starts
    // anew.
    if (curves_wanted_ && miniature == curve_miniature_ && formats == curve_formats_)
        return CurveStep::Keep;
    curves_wanted_ = true;
    curve_miniature_ = miniature;
    curve_formats_ = formats;
    curves_.assign(formats.size(), nullptr);
    curve_errors_.assign(formats.size(), "");
    // The old search belonged to the old curves. Answer then only clears, resizing answers_ to the
    // new formats and dropping best_.
    search_.reset();
    Answer();
    return miniature.Empty() ? CurveStep::Cancel : CurveStep::Measure;
}

void FormModel::CurveMeasured(std::shared_ptr<QualityCurve> curve) {
    // Curves are measured while captures go on, so one may arrive for a miniature since replaced;
    // it is dropped without a signal.
    if (!curve || curve_miniature_.Empty() || !(curve->Miniature() == curve_miniature_)) return;
    const std::optional<std::size_t> index = WantedIndex(curve->Format());
    if (!index) return;
    Changing([&] {
        curves_[*index] = std::move(curve);
        // With a search standing, the new curve gets its answer at once, and the last one to
        // arrive also lets the best be picked. The JPEG quality is not changed here.
        Answer();
    });
}

void FormModel::CurveFailed(const PictureFormat& format, const std::string& error) {
    const std::optional<std::size_t> index = WantedIndex(format);
    if (!index) return;
    Changing([&] {
        curves_[*index].reset();
        // Never stored empty, since an empty error with no curve means that the format is still
        // being measured.
        curve_errors_[*index] = error.empty() ? "Unknown error" : error;
    });
}

// What is missing: the formats still measured, and why others could not be.
std::string FormModel::CurveNote() const {
    if (curve_miniature_.Empty()) return kNoScreenshotText;
    std::vector<std::string> measuring;
    std::string failed;
    for (std::size_t i = 0; i < curves_.size(); ++i) {
        if (curves_[i]) continue;
        const std::string name = FormatName(curve_formats_[i]);
        if (curve_errors_[i].empty())
            measuring.push_back(name);
        else
            failed += (failed.empty() ? "" : " ") + CurveFailedText(name + ": " + curve_errors_[i]);
    }
    std::string note;
    // With all formats outstanding the names are left out. With only WebP and AVIF outstanding the
    // note is "Measuring WebP and AVIF…".
    if (measuring.size() == curves_.size()) {
        note = "Measuring every quality…";
    } else if (!measuring.empty()) {
        note = "Measuring " + measuring.front();
        for (std::size_t i = 1; i < measuring.size(); ++i)
            note += (i + 1 == measuring.size() ? " and " : ", ") + measuring[i];
        note += "…";
    }
    // The space goes in only when both a measuring part and a failure part are there.
    return note + (note.empty() || failed.empty() ? "" : " ") + failed;
}

} // namespace snapvane
