#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace snapvane {

// One field of a CSV line: as it is, or in double quotes (with its quotes doubled) when it holds a
// comma, a double quote, a line break or a blank at either end.
std::string CsvField(const std::string& text);
// The fields joined by commas, with a newline at the end.
std::string CsvLine(const std::vector<std::string>& fields);

// One page of a batch as its report tells it. A failed page has only the address and the error.
struct ReportRow {
    std::string url;
    bool ok = false;
    std::string bmp_file;
    long long bmp_bytes = 0;
    std::string jpeg_file;
    long long jpeg_bytes = 0;
    double psnr_db = 0;
    double ssim = 0;
    std::string error;
    long long waited_ms = 0; // from the page's load to its picture
    int quality = 0;         // the JPEG's
    // The settings the files were made with (FileSettings); empty in a failed row, and in a row
    // of a report written before the report held them.
    std::string settings;
    // What the page answered: the main document's HTTP status (0: none, as for file: and data:
    // addresses, or a page that failed before it had one), its address after redirects and its
    // title.
    int http_status = 0;
    std::string final_url;
    std::string title;
    // The 64-bit perceptual hash of the thumbnail; none without a thumbnail.
    std::optional<std::uint64_t> phash;
    // The picture's format: "jpeg", "webp" or "avif"; empty in a failed row.
    std::string format;
};

// A text cell of the report (an address, a file, an error) as written: what comes from a list or a
// page is escaped as EscapedText has it, so the report holds no control characters, and a cell that
// would begin with "=", "+", "-" or "@" gets a "'" in front, as spreadsheets take a text that is
// not to be read as a formula ("'" itself too, so that FromReportText gives back what was written).
// Numbers are written as they are.
std::string ReportText(const std::string& text);
// The text a cell written by ReportText stands for.
std::string FromReportText(const std::string& cell);

// The records of CSV text, each a list of fields: fields in double quotes may hold commas, line
// breaks and doubled quotes; a line may end in CR LF; a UTF-8 byte-order mark at the top is
// skipped. An unfinished last line counts only when it ends in a newline: a record cut off in its
// middle is left out, as is a quoted field never closed.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text);

// The rows of a report as this program writes it, by the names in its header line: rows that are
// not well formed (a number that is not one, fewer fields than the header) are left out. Nothing
// when the first line is not a report's header.
// A rerun with --resume writes the rows it keeps again from what this reads: a column added to
// ReportRow and ReportLine must be read back here too.
std::vector<ReportRow> ReadReport(const std::string& text);

// "url,status,bmp_file,bmp_bytes,jpeg_file,jpeg_bytes,jpeg_percent,psnr_db,ssim,error,waited_ms,
// quality,settings\n"
std::string ReportHeader();
// The row's line, its text cells written by ReportText: status "ok" or "failed", the JPEG's size as
// a truncated percentage of the BMP's, PSNR with two decimals ("inf" for identical pictures), SSIM
// with four; a failed row has no waited_ms and no quality.
std::string ReportLine(const ReportRow& row);

} // namespace snapvane
