/*
 * Writes report rows as JSON Lines, reads them back and tells which of the two formats a report is
 * in. Both directions pass through the report's text cells: JsonLine types the cells of
 * ReportFields by their column's kind, and RowOfLine turns members back into cells for
 * RowFromFields. ReadAnyReport decides by the first character that is not white space, then hands
 * the text to ReadJsonLines or the CSV reader.
 */
#include "rules/json_lines.h"

#include "rules/escaped_text.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <map>

namespace snapvane {
namespace {

using Json = nlohmann::ordered_json;
using Kind = ReportColumn::Kind;

// A decimal as the report would hold it: fixed notation, "inf" when infinite.
std::string DecimalText(double number) {
    // Fixed notation can be long: the largest double has 309 digits before the point, and the
    // smallest have over 300 zeros after it.
    char text[400];
    const auto [end, error] =
        std::to_chars(text, text + sizeof text, number, std::chars_format::fixed);
    return error == std::errc() ? std::string(text, end) : "";
}

// The report's cell for a member's value: "" for null, and for what the column cannot hold.
// with_files: the row has files, so that a null decimal stands for an infinite one.
std::optional<std::string> CellOf(const Json& value, Kind kind, bool with_files) {
    if (value.is_null()) return kind == Kind::Decimal && with_files ? "inf" : "";
    switch (kind) {
    case Kind::Text:
        if (!value.is_string()) return std::nullopt;
        // The escapes are undone first because ReportText makes the cell anew, escapes and formula
        // mark included; otherwise a backslash would be escaped twice.
        return ReportText(UnescapedText(value.get_ref<const std::string&>()));
    case Kind::Word:
        if (!value.is_string()) return std::nullopt;
        return value.get<std::string>();
    case Kind::Whole:
        // The unsigned test comes first because is_number_integer holds for unsigned numbers too,
        // and one above the signed range would turn negative. A number with a fraction or
        // exponent, such as 3.0, is neither and is refused.
        if (value.is_number_unsigned()) return std::to_string(value.get<std::uint64_t>());
        if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
        return std::nullopt;
    case Kind::Decimal:
        if (!value.is_number()) return std::nullopt;
        return DecimalText(value.get<double>());
    }
    return std::nullopt;
}

// Collects the line's cells by column name, then lets RowFromFields look them up. One member of
// the wrong type drops the whole row.
std::optional<ReportRow> RowOfLine(std::string_view line) {
    // With exceptions off, malformed text gives a discarded value, which is no object, so the next
    // check covers it as well.
    const Json object = Json::parse(line, nullptr, false);
    if (!object.is_object()) return std::nullopt;
    const auto bmp_file = object.find("bmp_file");
    // JsonLine writes null both for an empty cell and for "inf"; a bmp_file that is not null is
    // what later picks "inf" for a decimal.
    const bool with_files = bmp_file != object.end() && !bmp_file->is_null();
    std::map<std::string, std::string> fields;
    for (const ReportColumn& column : ReportColumns()) {
        const auto member = object.find(column.name);
        // A missing member gets no entry, so the lookup below answers nullptr, while a null one
        // has a cell to point to.
        if (member == object.end()) continue;
        std::optional<std::string> cell = CellOf(*member, column.kind, with_files);
        if (!cell) return std::nullopt;
        fields.emplace(column.name, std::move(*cell));
    }
    return RowFromFields([&](const std::string& name) {
        const auto found = fields.find(name);
        // The pointer leads into fields and holds only while that map lives, which covers the
        // call.
        return found == fields.end() ? nullptr : &found->second;
    });
}

} // namespace

std::string JsonLine(const ReportRow& row) {
    const std::vector<std::string> fields = ReportFields(row);
    const std::vector<ReportColumn>& columns = ReportColumns();
    Json object = Json::object();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const std::string& field = fields[i];
        // Naming the member creates it as null at once, so a column with an empty cell still
        // stands in the line, in its place.
        Json& value = object[columns[i].name];
        if (field.empty()) continue; // null
        switch (columns[i].kind) {
        case Kind::Text:
            // ReportText's mark against formulas is one "'" in front.
            value = field.starts_with('\'') ? field.substr(1) : field;
            break;
        case Kind::Word:
            value = field;
            break;
        case Kind::Whole:
            value = std::stoll(field);
            break;
        case Kind::Decimal:
            // JSON has no infinity, so "inf" leaves the null in place.
            if (field != "inf") value = std::stod(field);
            break;
        }
    }
    // An indent of -1 keeps the object on one line, which the format depends on. Bytes that are
    // not UTF-8 are replaced, where dump would otherwise throw.
    return object.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

namespace {

// Where the text begins after a byte-order mark, as an editor may put at the top of a UTF-8 file.
std::size_t AfterByteOrderMark(const std::string& text) {
    return text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
}

} // namespace

std::vector<ReportRow> ReadJsonLines(const std::string& text) {
    std::vector<ReportRow> rows;
    for (std::size_t start = AfterByteOrderMark(text), end;
         (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string_view line(text.data() + start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (std::optional<ReportRow> row = RowOfLine(line)) rows.push_back(std::move(*row));
    }
    return rows;
}

// JSON Lines needs no header because each line names its own columns.
std::string ReportStart(ReportFormat format) {
    return format == ReportFormat::Csv ? ReportHeader() : "";
}

std::string ReportRowLine(ReportFormat format, const ReportRow& row) {
    return format == ReportFormat::Csv ? ReportLine(row) : JsonLine(row);
}

std::optional<std::vector<ReportRow>> ReadAnyReport(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n", AfterByteOrderMark(text));
    if (first == std::string::npos) return std::vector<ReportRow>{};
    if (text[first] == '{') {
        // Whole lines, and not one of them a row: JSON of something else.
        std::vector<ReportRow> rows = ReadJsonLines(text);
        // Text without a newline after its "{" is a report cut off in its first line and gives an
        // empty list; "{}" with a newline gives nothing.
        if (rows.empty() && text.find('\n', first) != std::string::npos) return std::nullopt;
        return rows;
    }
    const std::vector<std::vector<std::string>> records = ParseCsv(text);
    if (records.empty() || records[0].size() < 2 || records[0][0] != "url" ||
        records[0][1] != "status")
        return std::nullopt;
    return ReadReport(text);
}

} // namespace snapvane
