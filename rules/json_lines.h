#pragma once

#include "rules/csv_report.h"

#include <optional>
#include <string>
#include <vector>

namespace snapvane {

// The row as a line of JSON Lines: one object with a member for each of the report's columns
// (ReportColumns), in their order, holding what the report's cell holds, typed: numbers as numbers
// (rounded as the report rounds them), texts as strings as the report's text cells hold them
// (EscapedText: control characters as "\xNN", a backslash as "\\", and no "'" before what looks
// like a formula, which is for spreadsheets), and null for what the report leaves empty and for an
// infinite PSNR (identical pictures). Ends in a newline.
std::string JsonLine(const ReportRow& row);

// The rows of JSON Lines as JsonLine writes them: a line that is not such an object is left out,
// as is an unfinished last line (one cut off by an interrupt). A member of a column a line does
// not have reads as a report without that column does (RowFromFields); one of no column is
// ignored. A line may end in CR LF, and the text may start with a byte-order mark.
std::vector<ReportRow> ReadJsonLines(const std::string& text);

// The two formats of a report: CSV with its header (ReportLine), or JSON Lines (JsonLine).
enum class ReportFormat { Csv, JsonLines };
// What a report of format starts with: the CSV's header line; nothing for JSON Lines.
std::string ReportStart(ReportFormat format);
// The row as a line of a report of format.
std::string ReportRowLine(ReportFormat format, const ReportRow& row);

// The rows of a report in either format: JSON Lines when its first character that is not white
// space is "{", or when there is none (no rows), with a row among its whole lines if it has any;
// otherwise CSV, which must start with a report's header (ReadReport). Nothing when it is neither.
std::optional<std::vector<ReportRow>> ReadAnyReport(const std::string& text);

} // namespace snapvane
