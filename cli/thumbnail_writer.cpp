#include "cli/thumbnail_writer.h"

#include "files/thumbnail_files.h"
#include "image/format_choice.h"
#include "image/perceptual_hash.h"
#include "image/quality_curve.h"
#include "image/thumbnail.h"
#include "rules/texts.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace snapvane {
namespace {

class TargetMissed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A codec with the recipe's settings for it.
PictureFormat FormatOf(const PageRecipe& recipe, Codec codec) {
    PictureFormat format;
    format.codec = codec;
    format.grayscale = recipe.grayscale;
    format.progressive = recipe.progressive;
    format.optimize_coding = recipe.optimize;
    return format;
}

// The formats a page's picture of width x height is chosen among: its format, or with auto those
// AutoFormats names for that size (a JPEG progressive if the recipe says so).
std::vector<PictureFormat> Candidates(const PageRecipe& recipe, int width, int height) {
    if (recipe.format != PageRecipe::Format::Auto)
        return {FormatOf(recipe, PictureCodecs(recipe).front())};
    std::vector<PictureFormat> formats = AutoFormats(recipe.grayscale, width, height);
    for (PictureFormat& format : formats)
        if (format.codec == Codec::kJpeg) format.progressive = recipe.progressive;
    return formats;
}

// Why no candidate meets the target, in the words of the one that came closest: the smallest file
// of any quality, or the closest picture.
std::string TargetMissedText(std::vector<QualityCurve>& curves, const QualityTarget& target,
                             bool one_format) {
    std::size_t closest = 0;
    int closest_quality = 0;
    for (std::size_t i = 0; i < curves.size(); ++i) {
        if (target.bytes) {
            if (curves[i].Bytes(QualityCurve::kLowest) <
                curves[closest].Bytes(QualityCurve::kLowest))
                closest = i;
        } else if (const int best = curves[i].BestSsimQuality();
                   i == 0 ||
                   curves[i].Figures(best).ssim > curves[closest].Figures(closest_quality).ssim) {
            closest = i;
            closest_quality = best;
        }
    }
    QualityCurve& curve = curves[closest];
    const std::string format = CodecName(curve.Format().codec);
    if (target.bytes) {
        const std::size_t lowest = curve.Bytes(QualityCurve::kLowest);
        return one_format ? NoQualityFitsText(*target.bytes, lowest)
                          : NoFormatFitsText(*target.bytes, lowest, format);
    }
    const double best = curve.Figures(closest_quality).ssim;
    return one_format ? NoQualityReachesText(*target.ssim, best, closest_quality)
                      : NoFormatReachesText(*target.ssim, best, format, closest_quality);
}

// The miniature's format and quality: the recipe's, or when it asks for a target the exact answer
// of each candidate, found by measuring only as far as the answers, and of those the smallest file
// (the closest picture within a budget). Throws TargetMissed when no candidate meets the target.
Encoding ChooseEncoding(const Bitmap& miniature, const PageRecipe& recipe) {
    // The miniature's own size: with --full-page or --selector its height is the page's, not
    // --thumb's.
    std::vector<PictureFormat> formats = Candidates(recipe, miniature.Width(), miniature.Height());
    if (!recipe.target_ssim && !recipe.max_bytes) return {formats.front(), recipe.quality};
    QualityTarget target;
    if (recipe.max_bytes)
        target.bytes = static_cast<std::size_t>(*recipe.max_bytes);
    else
        target.ssim = recipe.target_ssim;
    std::vector<QualityCurve> curves;
    for (const PictureFormat& format : formats)
        curves.emplace_back(miniature, format);
    if (const std::optional<FormatPick> pick = PickFormat(curves, target))
        return {curves[pick->curve].Format(), pick->quality};
    throw TargetMissed(TargetMissedText(curves, target, formats.size() == 1));
}

} // namespace

PixelSize MiniatureSize(const PageRecipe& recipe, int page_width, int page_height) {
    if ((!recipe.full_page && recipe.selector.empty()) || page_width <= 0 || page_height <= 0)
        return recipe.thumb;
    const double height = static_cast<double>(recipe.thumb.width) * page_height / page_width;
    return {recipe.thumb.width, std::clamp(static_cast<int>(std::lround(height)), 1, 8192)};
}

ThumbnailWriter::Worker::Worker(ThumbnailWriter& writer)
    : thread([&writer](Job& job) { return writer.Write(job); },
             [this, &writer](std::size_t index, PageOutcome outcome, std::exception_ptr) {
                 --waiting;
                 writer.done_(index, std::move(outcome)); // Write catches all it throws
             }) {}

ThumbnailWriter::ThumbnailWriter(int threads, Done done) : done_(std::move(done)) {
    for (int i = 0; i < std::max(threads, 1); ++i)
        workers_.push_back(std::make_unique<Worker>(*this));
}

void ThumbnailWriter::Add(std::size_t index, PageOutcome outcome, Bitmap page) {
    Worker& least =
        **std::min_element(workers_.begin(), workers_.end(),
                           [](const auto& a, const auto& b) { return a->waiting < b->waiting; });
    ++least.waiting;
    least.thread.Post(index, {std::move(outcome), std::move(page)});
}

void ThumbnailWriter::Finish() {
    for (auto& worker : workers_)
        worker->thread.Finish();
}

// The thumbnail made as the window makes it, and its files as the window's Save writes them.
PageOutcome ThumbnailWriter::Write(const Job& job) const {
    PageOutcome outcome = job.outcome;
    const PageTask& task = outcome.task;
    const PageRecipe& recipe = task.recipe;
    try {
        // A picture of the page's own proportions (the whole document, an element's box) keeps
        // them: the miniature has --thumb's width.
        const PixelSize thumb = MiniatureSize(recipe, job.page.Width(), job.page.Height());
        const Thumbnail thumbnail = MakeThumbnail(
            job.page, thumb.width, thumb.height,
            {Candidates(recipe, thumb.width, thumb.height).front(), recipe.quality},
            [&](const Bitmap& miniature) { return ChooseEncoding(miniature, recipe); });
        const Codec codec = thumbnail.ConvertedFormat().codec;
        const std::string picture_path = PicturePath(task, codec);
        WriteThumbnail(thumbnail, task.bmp_path, picture_path);
        outcome.files = {.bmp_bytes = static_cast<long long>(thumbnail.Bmp().size()),
                         .picture_file = picture_path,
                         .picture_bytes = static_cast<long long>(thumbnail.Encoded().size()),
                         .format = CodecName(codec),
                         .psnr_db = thumbnail.Figures().psnr_db,
                         .ssim = thumbnail.Figures().ssim,
                         .quality = thumbnail.Quality(),
                         .phash = PerceptualHash(thumbnail.MiniBitmap())};
    } catch (const std::exception& error) {
        outcome.failure = *error.what() ? error.what() : "Unknown error";
    } catch (...) {
        outcome.failure = "Unknown error";
    }
    return outcome;
}

} // namespace snapvane
