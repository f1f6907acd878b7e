#include "rules/csv_report.h"

#include "rules/escaped_text.h"
#include "rules/size_ratio.h"
#include "rules/texts.h"

#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <string_view>

namespace snapvane {

std::string CsvField(const std::string& text) {
    const bool quoted = text.find_first_of(",\"\r\n") != std::string::npos ||
                        (!text.empty() && (text.front() == ' ' || text.front() == '\t' ||
                                           text.back() == ' ' || text.back() == '\t'));
    if (!quoted) return text;
    std::string field = "\"";
    for (const char c : text) {
        if (c == '"') field += '"';
        field += c;
    }
    return field + '"';
}

std::string CsvLine(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) line += ',';
        line += CsvField(fields[i]);
    }
    return line + '\n';
}

std::string ReportText(const std::string& text) {
    std::string cell = EscapedText(text);
    if (!cell.empty() && std::string_view("=+-@'").find(cell.front()) != std::string_view::npos)
        cell.insert(0, 1, '\'');
    return cell;
}

std::string FromReportText(const std::string& cell) {
    return UnescapedText(cell.starts_with('\'') ? std::string_view(cell).substr(1) : cell);
}

std::string ReportHeader() {
    return CsvLine({"url", "status", "bmp_file", "bmp_bytes", "jpeg_file", "jpeg_bytes",
                    "jpeg_percent", "psnr_db", "ssim", "error", "waited_ms", "quality",
                    "settings"});
}

std::string ReportLine(const ReportRow& row) {
    if (!row.ok)
        return CsvLine({ReportText(row.url), "failed", "", "", "", "", "", "", "",
                        ReportText(row.error), "", "", ""});
    return CsvLine({ReportText(row.url), "ok", ReportText(row.bmp_file),
                    std::to_string(row.bmp_bytes), ReportText(row.jpeg_file),
                    std::to_string(row.jpeg_bytes),
                    std::to_string(JpegPercentOfBmp(row.jpeg_bytes, row.bmp_bytes)),
                    PsnrText(row.psnr_db), SsimText(row.ssim), "", std::to_string(row.waited_ms),
                    std::to_string(row.quality), ReportText(row.settings)});
}

std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record(1);
    bool quoted = false, was_quoted = false;
    // A byte-order mark, as spreadsheets and editors put at the top of a UTF-8 file, is no part of
    // the first field.
    const std::size_t start = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    for (std::size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c != '"')
                record.back() += c;
            else if (i + 1 < text.size() && text[i + 1] == '"')
                record.back() += text[++i];
            else
                quoted = false;
        } else if (c == '"') {
            quoted = was_quoted = true;
        } else if (c == ',') {
            record.emplace_back();
        } else if (c == '\n') {
            if (!was_quoted && !record.back().empty() && record.back().back() == '\r')
                record.back().pop_back();
            records.push_back(std::move(record));
            record.assign(1, "");
            was_quoted = false;
            continue;
        } else {
            record.back() += c;
        }
        if (c == ',') was_quoted = false;
    }
    return records;
}

namespace {

std::optional<long long> WholeField(const std::string& text) {
    long long number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || number < 0)
        return std::nullopt;
    return number;
}

std::optional<double> DecimalField(const std::string& text) {
    if (text == "inf") return INFINITY;
    double number = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), number, std::chars_format::fixed);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return number;
}

} // namespace

std::vector<ReportRow> ReadReport(const std::string& text) {
    const std::vector<std::vector<std::string>> records = ParseCsv(text);
    std::vector<ReportRow> rows;
    if (records.empty()) return rows;
    std::map<std::string, std::size_t> column;
    for (std::size_t i = 0; i < records[0].size(); ++i)
        column.emplace(records[0][i], i);
    for (const char* name : {"url", "status", "bmp_file", "bmp_bytes", "jpeg_file", "jpeg_bytes",
                             "psnr_db", "ssim", "error", "quality"})
        if (!column.contains(name)) return rows;
    for (std::size_t r = 1; r < records.size(); ++r) {
        const std::vector<std::string>& fields = records[r];
        if (fields.size() < records[0].size()) continue;
        auto field = [&](const char* name) -> const std::string& { return fields[column[name]]; };
        ReportRow row;
        row.url = FromReportText(field("url"));
        row.error = FromReportText(field("error"));
        if (field("status") == "ok") {
            const auto bmp_bytes = WholeField(field("bmp_bytes"));
            const auto jpeg_bytes = WholeField(field("jpeg_bytes"));
            const auto psnr = DecimalField(field("psnr_db"));
            const auto ssim = DecimalField(field("ssim"));
            const auto quality = WholeField(field("quality"));
            if (!bmp_bytes || !jpeg_bytes || !psnr || !ssim || !quality || *quality > 100) continue;
            row.ok = true;
            row.bmp_file = FromReportText(field("bmp_file"));
            row.bmp_bytes = *bmp_bytes;
            row.jpeg_file = FromReportText(field("jpeg_file"));
            row.jpeg_bytes = *jpeg_bytes;
            row.psnr_db = *psnr;
            row.ssim = *ssim;
            row.quality = static_cast<int>(*quality);
            if (column.contains("settings")) row.settings = FromReportText(field("settings"));
            // A report written before waited_ms was a column has none.
            if (column.contains("waited_ms")) {
                const auto waited = WholeField(field("waited_ms"));
                if (!waited) continue;
                row.waited_ms = *waited;
            }
        } else if (field("status") != "failed") {
            continue;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace snapvane
