#pragma once

#include "rules/batch_options.h"
#include "rules/csv_report.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace snapvane {

// What a contact sheet tells of the run besides its rows.
struct SheetRun {
    // The run's settings as name and value ("Quality", "80"), in the order shown.
    std::vector<std::pair<std::string, std::string>> settings;
    std::string started; // when the run started, as shown ("2026-12-15 23:40:12 UTC"); "": unknown
    double seconds = -1; // how long it has taken so far; below 0: unknown
    PixelSize thumb{120, 90};
    // Still running (the sheet shows the pages done so far), over, or stopped by a signal.
    enum class State { Running, Finished, Stopped };
    State state = State::Finished;
    std::size_t lines = 0; // how many rows the run's report will have once it is over
};

// A batch's settings (every page's, but for what a page's line of the list gives it), as a
// contact sheet shows them.
std::vector<std::pair<std::string, std::string>> SheetSettings(const BatchOptions& options);

// The figures at the top of a sheet. Medians of an even count are the mean of the two middle ones.
struct SheetSummary {
    std::size_t pages = 0, ok = 0, failed = 0;
    long long total_bytes = 0; // of the pictures (JPEG, WebP, AVIF)
    double median_bytes = 0;
    double median_ssim = 0;
};
SheetSummary SummarizeRows(const std::vector<ReportRow>& rows);

// The address of a picture as a contact sheet links it: relative to the sheet's folder, each byte
// outside A-Z a-z 0-9 - . _ ~ / percent-encoded. picture and sheet_path are paths as the report and
// the command line give them, relative to working_folder (an absolute path) unless absolute.
std::string SheetAddress(const std::string& picture, const std::string& sheet_path,
                         const std::string& working_folder);

// The contact sheet of a batch: one HTML file whose style and script are inside it, that fetches
// nothing but the pictures, by addresses relative to the sheet (SheetAddress). rows are a report's
// rows in list order (ReadReport gives them so), each a card in the document: its address (a link
// to the address itself, for http, https and file), title, HTTP status, final address, pictures,
// figures and error, so that the browser's find, printing and a browser without scripts see every
// card. The browser draws only the cards near the view (they are of one size), and loads a picture
// only when its card comes near. The sheet's script sorts and filters the cards, and the page lets
// no other script run. Every text that comes from the rows or the settings is text in the page,
// never markup; addresses, titles and errors are shown as the report writes them (control
// characters as "\xNN", EscapedText), and any other byte that is not UTF-8 becomes U+FFFD.
std::string ContactSheetHtml(const std::vector<ReportRow>& rows, const SheetRun& run,
                             const std::string& sheet_path, const std::string& working_folder);

} // namespace snapvane
