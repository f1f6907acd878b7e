#pragma once

#include "page/page_pane.h"
#include "plan/page_plan.h"
#include "rules/csv_report.h"
#include "rules/http_status.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace snapvane {

// What became of one page of a batch, gathered along its way: what its pane found out, and what
// became of its files. Its row is made of it in one place (PageRow).
struct PageOutcome {
    PageTask task = {};
    // What the page answered; empty when it failed before it had a document.
    PageFacts facts = {};
    // Why the page has no files: its load, its rest or its drawing failed, or the files could not
    // be made. Empty when it has them.
    std::string failure = {};
    int waited_ms = 0; // from the load to the drawing
    // The thumbnail, once its files are written: the BMP at the task's path, and the picture.
    struct Files {
        long long bmp_bytes = 0;
        std::string picture_file = {};
        long long picture_bytes = 0;
        std::string format = {}; // the picture's: "jpeg", "webp" or "avif"
        double psnr_db = 0;
        double ssim = 0;
        int quality = 0;
        std::uint64_t phash = 0;
    };
    std::optional<Files> files = {};
};

// The page's report row: the address and the final address as the report shows them (a password
// as ***), what the page answered, and its files with the settings they were made with (its
// recipe's). It fails with its failure, or, with its files, when its main document answered with
// an error status that accepted does not hold (FailsByStatus): "HTTP 404 Not Found".
ReportRow PageRow(const PageOutcome& outcome, const std::vector<StatusRange>& accepted);

} // namespace snapvane
