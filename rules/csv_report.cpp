#include "rules/csv_report.h"

#include "rules/size_ratio.h"
#include "rules/texts.h"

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

std::string ReportHeader() {
    return CsvLine({"url", "status", "bmp_file", "bmp_bytes", "jpeg_file", "jpeg_bytes",
                    "jpeg_percent", "psnr_db", "ssim", "error", "quality"});
}

std::string ReportLine(const ReportRow& row) {
    if (!row.ok) return CsvLine({row.url, "failed", "", "", "", "", "", "", "", row.error, ""});
    return CsvLine({row.url, "ok", row.bmp_file, std::to_string(row.bmp_bytes), row.jpeg_file,
                    std::to_string(row.jpeg_bytes),
                    std::to_string(JpegPercentOfBmp(row.jpeg_bytes, row.bmp_bytes)),
                    PsnrText(row.psnr_db), SsimText(row.ssim), "", std::to_string(row.quality)});
}

} // namespace snapvane
