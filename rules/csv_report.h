#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace snapvane {

// One field of a CSV line: as it is, or in double quotes (with its quotes doubled) when it holds a
// comma, a double quote, a line break or a blank at either end.
std::string CsvField(const std::string& text);
// The fields joined by commas, with a newline at the end.
std::string CsvLine(const std::vector<std::string>& fields);

// One page of a batch as its report tells it. A page that failed before its files has only the
// address, the error and what its page answered, if anything; one that failed by its HTTP status
// (HttpFailure) has its files and figures too.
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
    // The settings the files were made with (FileSettings); empty in a row without files, and in a
    // row of a report written before the report held them.
    std::string settings;
    // What the page answered: the main document's HTTP status (0: none, as for file: and data:
    // addresses, or a page that failed before it had one), its address after redirects and its
    // title.
    int http_status = 0;
    std::string final_url;
    std::string title;
    // The 64-bit perceptual hash of the thumbnail (PerceptualHash); none without a thumbnail.
    std::optional<std::uint64_t> phash;
    // The picture's format: "jpeg", "webp" or "avif"; empty in a row without files.
    std::string format;

    // Whether the page's files were written: the file fields and the figures hold.
    bool HasFiles() const { return !bmp_file.empty(); }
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

// A column of the report: its name, and what its cells hold, for the outputs that tell numbers
// from texts (JSON Lines).
struct ReportColumn {
    enum class Kind {
        Text,    // what came from a list or a page: written by ReportText
        Word,    // the report's own ("ok", a hash)
        Whole,   // a whole number
        Decimal, // a number with decimals; "inf" when infinite
    };
    const char* name;
    Kind kind;
};
// The report's columns, in order: url, status, bmp_file, bmp_bytes, jpeg_file, jpeg_bytes,
// jpeg_percent, psnr_db, ssim, error, waited_ms, quality, settings, http_status, final_url, title,
// phash, format. New columns go at the end, so that what reads the columns by name or by place
// keeps working.
const std::vector<ReportColumn>& ReportColumns();
// The header line: the column names.
std::string ReportHeader();
// The row's cells, one for each column: its text cells written by ReportText, status "ok" or
// "failed", the JPEG's size as a truncated percentage of the BMP's, PSNR with two decimals ("inf"
// for identical pictures), SSIM with four, the HTTP status (empty when none) and the hash as 16
// lower-case hexadecimal digits; a row without files has nothing from the files to the settings but
// the error.
std::vector<std::string> ReportFields(const ReportRow& row);
// The row's line of the report: its cells as CSV.
std::string ReportLine(const ReportRow& row);

// Finds a cell of a line by its column's name; nullptr when the report has no such column (it was
// written before the column was added).
using FieldOf = std::function<const std::string*(const std::string& column)>;
// The row whose cells ReportFields wrote; nothing when they are not such a row (a number that is
// not one, an ok row without files, a row with files without their figures). A column the report
// does not have reads as empty, and one it has without the others is ignored, so that reports of
// earlier versions read back.
std::optional<ReportRow> RowFromFields(const FieldOf& field);

// The rows of a report as this program writes it, by the names in its header line (RowFromFields):
// rows that are not well formed, or that have fewer fields than the header, are left out. Nothing
// when the first line is not a report's header.
// A rerun with --resume writes the rows it keeps again from what this reads: a column added to
// ReportRow and ReportFields must be read back by RowFromFields too.
std::vector<ReportRow> ReadReport(const std::string& text);

} // namespace snapvane
