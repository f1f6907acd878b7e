/*
 * Flattens a page's outcome into its report row: what the page answered, then the file columns,
 * and last the error text, from which ok follows.
 */
#include "page/page_row.h"

#include "rules/file_settings.h"
#include "rules/http_status.h"
#include "rules/page_address.h"

namespace snapvane {

ReportRow PageRow(const PageOutcome& outcome, const std::vector<StatusRange>& accepted) {
    const PageFacts& facts = outcome.facts;
    ReportRow row;
    row.url = AddressForShow(outcome.task.recipe.address);
    row.http_status = facts.http_status;
    row.final_url = facts.address.empty() ? "" : AddressForShow(facts.address);
    row.title = facts.title;
    // A page without files keeps the row's defaults in these columns, waited_ms included.
    if (const auto& files = outcome.files) {
        row.bmp_file = outcome.task.bmp_path;
        row.bmp_bytes = files->bmp_bytes;
        row.jpeg_file = files->picture_file;
        row.jpeg_bytes = files->picture_bytes;
        row.format = files->format;
        row.psnr_db = files->psnr_db;
        row.ssim = files->ssim;
        row.waited_ms = outcome.waited_ms;
        row.quality = files->quality;
        row.settings = FileSettings(outcome.task.recipe);
        row.phash = files->phash;
    }
    // Missing files outrank the status: a 404 page that timed out reports the timeout, one with
    // files the 404, unless accepted holds it.
    if (!outcome.files)
        row.error = outcome.failure.empty() ? "Unknown error" : outcome.failure;
    else if (FailsByStatus(facts.http_status, accepted))
        row.error = StatusError(facts.http_status, facts.status_text);
    // A row can name its files and still not be ok; FilesThere then turns it down on --resume.
    row.ok = row.error.empty();
    return row;
}

} // namespace snapvane
