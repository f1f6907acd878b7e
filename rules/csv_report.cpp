/*
 * Writes the rows of a batch as CSV and reads them back. On the way out ReportFields turns a row
 * into cells, escaping its texts, and CsvLine then quotes them; on the way in ParseCsv takes the
 * quotes off first and RowFromFields undoes the escapes. Writing goes by position, so ReportFields
 * must keep the order of ReportColumns, while reading goes by the names in the header line. A row
 * that fails a check while being read is dropped without an error.
 */
#include "rules/csv_report.h"

#include "rules/escaped_text.h"
#include "rules/size_ratio.h"
#include "rules/texts.h"

#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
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
        // A quote inside is doubled: say "hi" is written as "say ""hi""".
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

// Escapes first, then looks at the first character: "=1+1" becomes "'=1+1", while a leading tab is
// already "\x09" by then and needs no "'".
std::string ReportText(const std::string& text) {
    std::string cell = EscapedText(text);
    if (!cell.empty() && std::string_view("=+-@'").find(cell.front()) != std::string_view::npos)
        cell.insert(0, 1, '\'');
    return cell;
}

// Takes off one "'" at most, before unescaping, the reverse of ReportText's order: "''a" gives
// back "'a".
std::string FromReportText(const std::string& cell) {
    return UnescapedText(cell.starts_with('\'') ? std::string_view(cell).substr(1) : cell);
}

// Built on the first call and kept for the program's life, so callers may hold on to the
// reference. Nothing but position ties a name here to its cell in ReportFields: a change to one
// needs the same change in the other.
const std::vector<ReportColumn>& ReportColumns() {
    using Kind = ReportColumn::Kind;
    static const std::vector<ReportColumn> columns = {
        {"url", Kind::Text},           {"status", Kind::Word},       {"bmp_file", Kind::Text},
        {"bmp_bytes", Kind::Whole},    {"jpeg_file", Kind::Text},    {"jpeg_bytes", Kind::Whole},
        {"jpeg_percent", Kind::Whole}, {"psnr_db", Kind::Decimal},   {"ssim", Kind::Decimal},
        {"error", Kind::Text},         {"waited_ms", Kind::Whole},   {"quality", Kind::Whole},
        {"settings", Kind::Text},      {"http_status", Kind::Whole}, {"final_url", Kind::Text},
        {"title", Kind::Text},         {"phash", Kind::Word},        {"format", Kind::Word},
    };
    return columns;
}

std::string ReportHeader() {
    std::vector<std::string> names;
    for (const ReportColumn& column : ReportColumns())
        names.emplace_back(column.name);
    return CsvLine(names);
}

std::vector<std::string> ReportFields(const ReportRow& row) {
    std::vector<std::string> fields = {ReportText(row.url), row.ok ? "ok" : "failed"};
    // Both branches add 11 cells, bmp_file to settings, so that the cells after them stay under
    // their columns whether or not the row has files.
    if (row.HasFiles()) {
        fields.insert(fields.end(),
                      {ReportText(row.bmp_file), std::to_string(row.bmp_bytes),
                       ReportText(row.jpeg_file), std::to_string(row.jpeg_bytes),
                       std::to_string(JpegPercentOfBmp(row.jpeg_bytes, row.bmp_bytes)),
                       PsnrText(row.psnr_db), SsimText(row.ssim), ReportText(row.error),
                       std::to_string(row.waited_ms), std::to_string(row.quality),
                       ReportText(row.settings)});
    } else {
        fields.insert(fields.end(),
                      {"", "", "", "", "", "", "", ReportText(row.error), "", "", ""});
    }
    // Room for 16 digits and the closing zero. The hash is padded with zeros, 0x2a giving
    // "000000000000002a", because PhashField refuses any other length; without a hash the cell
    // stays empty.
    char hash[17] = "";
    if (row.phash) std::snprintf(hash, sizeof hash, "%016" PRIx64, *row.phash);
    fields.insert(fields.end(), {row.http_status ? std::to_string(row.http_status) : "",
                                 ReportText(row.final_url), ReportText(row.title), hash,
                                 row.HasFiles() ? row.format : ""});
    return fields;
}

std::string ReportLine(const ReportRow& row) {
    return CsvLine(ReportFields(row));
}

std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
    std::vector<std::vector<std::string>> records;
    // Starts with one empty field, so record.back() is valid from the first character on. A blank
    // line therefore gives a record of one empty field, not an empty record.
    std::vector<std::string> record(1);
    bool quoted = false, was_quoted = false;
    // A byte-order mark, as spreadsheets and editors put at the top of a UTF-8 file, is no part of
    // the first field.
    const std::size_t start = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    for (std::size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // Inside quotes, commas and line breaks are plain text. A quote followed by another
            // stands for one quote and both are consumed; a quote alone ends the quoted part.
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
            // The moved-from record has no known content, so it is set back to a single empty
            // field.
            record.assign(1, "");
            was_quoted = false;
            continue;
        } else {
            record.back() += c;
        }
        if (c == ',') was_quoted = false;
    }
    // Whatever is still in record has seen no closing newline and is dropped: "a,b\nc,d" gives
    // just the record "a", "b".
    return records;
}

namespace {

// The whole text must be the number: "12a" stops short of the end, and an empty, negative or
// overflowing number gives nothing either.
std::optional<long long> WholeField(const std::string& text) {
    long long number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || number < 0)
        return std::nullopt;
    return number;
}

// "inf" is how the PSNR of identical pictures is written. The fixed format takes no exponent, so
// "1e5" is refused.
std::optional<double> DecimalField(const std::string& text) {
    if (text == "inf") return INFINITY;
    double number = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), number, std::chars_format::fixed);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return number;
}

// 16 hexadecimal digits.
std::optional<std::uint64_t> PhashField(const std::string& text) {
    std::uint64_t hash = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), hash, 16);
    if (text.size() != 16 || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return hash;
}

} // namespace

std::optional<ReportRow> RowFromFields(const FieldOf& found) {
    // Static, so that the reference field returns for a missing column outlives the lambda's call.
    static const std::string none;
    auto field = [&](const char* name) -> const std::string& {
        const std::string* cell = found(name);
        return cell ? *cell : none;
    };
    ReportRow row;
    row.url = FromReportText(field("url"));
    row.error = FromReportText(field("error"));
    if (field("status") != "ok" && field("status") != "failed") return std::nullopt;
    row.ok = field("status") == "ok";
    if (!field("http_status").empty()) {
        const auto status = WholeField(field("http_status"));
        // At most three digits: "1000" refuses the whole row. An empty cell leaves the status at
        // 0, for none.
        if (!status || *status > 999) return std::nullopt;
        row.http_status = static_cast<int>(*status);
    }
    row.final_url = FromReportText(field("final_url"));
    row.title = FromReportText(field("title"));
    if (!field("phash").empty()) {
        row.phash = PhashField(field("phash"));
        if (!row.phash) return std::nullopt;
    }
    // An ok row has files; a failed one may.
    if (!row.ok && field("bmp_file").empty()) return row;
    // Every figure must parse, or the row is refused as a whole rather than kept with a 0 in place
    // of a figure. The percentage is not read, as ReportFields works it out again from the two
    // sizes.
    const auto bmp_bytes = WholeField(field("bmp_bytes"));
    const auto jpeg_bytes = WholeField(field("jpeg_bytes"));
    const auto psnr = DecimalField(field("psnr_db"));
    const auto ssim = DecimalField(field("ssim"));
    const auto quality = WholeField(field("quality"));
    if (field("bmp_file").empty() || !bmp_bytes || !jpeg_bytes || !psnr || !ssim || !quality ||
        *quality > 100)
        return std::nullopt;
    row.bmp_file = FromReportText(field("bmp_file"));
    row.bmp_bytes = *bmp_bytes;
    row.jpeg_file = FromReportText(field("jpeg_file"));
    row.jpeg_bytes = *jpeg_bytes;
    row.psnr_db = *psnr;
    row.ssim = *ssim;
    row.quality = static_cast<int>(*quality);
    row.settings = FromReportText(field("settings"));
    // A report written before the column: its pictures are JPEGs.
    row.format = field("format").empty() ? "jpeg" : field("format");
    if (row.format != "jpeg" && row.format != "webp" && row.format != "avif") return std::nullopt;
    // A report written before waited_ms was a column has none.
    if (found("waited_ms")) {
        // With the column there, an empty cell refuses the row; without it, waited_ms stays 0.
        const auto waited = WholeField(field("waited_ms"));
        if (!waited) return std::nullopt;
        row.waited_ms = *waited;
    }
    return row;
}

std::vector<ReportRow> ReadReport(const std::string& text) {
    const std::vector<std::vector<std::string>> records = ParseCsv(text);
    std::vector<ReportRow> rows;
    if (records.empty()) return rows;
    std::map<std::string, std::size_t> column;
    // emplace keeps the first of two columns with the same name.
    for (std::size_t i = 0; i < records[0].size(); ++i)
        column.emplace(records[0][i], i);
    // Without these columns the text is not taken for a report. Later ones, such as settings or
    // phash, may be missing and then read as empty.
    for (const char* name : {"url", "status", "bmp_file", "bmp_bytes", "jpeg_file", "jpeg_bytes",
                             "psnr_db", "ssim", "error", "quality"})
        if (!column.contains(name)) return rows;
    for (std::size_t r = 1; r < records.size(); ++r) {
        const std::vector<std::string>& fields = records[r];
        // Keeps the indexes in column, all below the header's size, within fields. Extra fields at
        // the end do no harm, since no name leads to them.
        if (fields.size() < records[0].size()) continue;
        // The pointers handed out lead into records, which outlives the call.
        std::optional<ReportRow> row = RowFromFields([&](const std::string& name) {
            const auto found = column.find(name);
            return found == column.end() ? nullptr : &fields[found->second];
        });
        if (row) rows.push_back(std::move(*row));
    }
    return rows;
}

} // namespace snapvane
