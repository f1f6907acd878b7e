#include "cli/thumbnail_writer.h"

#include "files/thumbnail_files.h"
#include "image/perceptual_hash.h"
#include "image/quality_curve.h"
#include "image/thumbnail.h"
#include "rules/texts.h"

#include <stdexcept>

namespace snapvane {
namespace {

class TargetMissed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The miniature's own quality when its recipe asks for a target: the exact answer over every
// quality, found by measuring only as far as the answer. Throws TargetMissed when no quality meets
// it.
int ChooseQuality(const Bitmap& miniature, const PageRecipe& recipe) {
    if (!recipe.target_ssim && !recipe.max_bytes) return recipe.quality;
    QualityCurve curve(miniature, recipe.grayscale, recipe.progressive);
    if (recipe.max_bytes) {
        const auto bytes = static_cast<std::size_t>(*recipe.max_bytes);
        if (const std::optional<int> quality = curve.HighestWithin(bytes)) return *quality;
        throw TargetMissed(NoQualityFitsText(bytes, curve.Bytes(QualityCurve::kLowest)));
    }
    if (const std::optional<int> quality = curve.LowestReaching(*recipe.target_ssim))
        return *quality;
    const int best = curve.BestSsimQuality();
    throw TargetMissed(NoQualityReachesText(*recipe.target_ssim, curve.Figures(best).ssim, best));
}

} // namespace

ThumbnailWriter::ThumbnailWriter(RowDone row_done)
    : worker_(
          [this](Job& job) { return Write(job); },
          [row_done = std::move(row_done)](std::size_t index, ReportRow row, std::exception_ptr) {
              row_done(index, std::move(row)); // Write catches all it throws
          }) {}

void ThumbnailWriter::Add(std::size_t index, const PageTask& task, Bitmap page, int waited_ms) {
    worker_.Post(index, {task, std::move(page), waited_ms});
}

// The thumbnail made as the window makes it, and its files as the window's Save writes them.
ReportRow ThumbnailWriter::Write(const Job& job) const {
    ReportRow row;
    const PageRecipe& recipe = job.task.recipe;
    row.url = recipe.address;
    try {
        const Encoding encoding{PictureFormat{Codec::kJpeg, recipe.grayscale, recipe.progressive},
                                recipe.quality};
        const Thumbnail thumbnail =
            MakeThumbnail(job.page, recipe.thumb.width, recipe.thumb.height, encoding,
                          [&](const Bitmap& miniature) {
                              return Encoding{encoding.format, ChooseQuality(miniature, recipe)};
                          });
        WriteThumbnail(thumbnail, job.task.bmp_path, job.task.jpeg_path);
        row.ok = true;
        row.bmp_file = job.task.bmp_path;
        row.bmp_bytes = static_cast<long long>(thumbnail.Bmp().size());
        row.jpeg_file = job.task.jpeg_path;
        row.jpeg_bytes = static_cast<long long>(thumbnail.Encoded().size());
        row.psnr_db = thumbnail.Figures().psnr_db;
        row.ssim = thumbnail.Figures().ssim;
        row.waited_ms = job.waited_ms;
        row.quality = thumbnail.Quality();
        row.phash = PerceptualHash(thumbnail.MiniBitmap());
    } catch (const std::exception& error) {
        row.error = *error.what() ? error.what() : "Unknown error";
    } catch (...) {
        row.error = "Unknown error";
    }
    return row;
}

} // namespace snapvane
