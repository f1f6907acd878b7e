#include "rules/csv_report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace snapvane {
namespace {

// A CSV reader written from RFC 4180 for the test: fields in double quotes may hold commas, line
// breaks and doubled quotes.
std::vector<std::vector<std::string>> ReadCsv(const std::string& text) {
    std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
    bool in_quotes = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_quotes) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                rows.back().back() += '"';
                ++i;
            } else if (c == '"') {
                in_quotes = false;
            } else {
                rows.back().back() += c;
            }
        } else if (c == '"') {
            in_quotes = true;
        } else if (c == ',') {
            rows.back().emplace_back();
        } else if (c == '\n') {
            rows.emplace_back(1);
        } else {
            rows.back().back() += c;
        }
    }
    if (rows.back() == std::vector<std::string>(1)) rows.pop_back();
    return rows;
}

TEST(CsvReport, FieldsThatNeedQuotesGetThem) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\r", "\"cr\r\""},
        {" padded ", "\" padded \""},
    };
    for (const auto& [text, field] : cases)
        EXPECT_EQ(CsvField(text), field) << text;
}

TEST(CsvReport, HeaderAndRowsReadBackFieldByField) {
    ReportRow ok;
    ok.url = "http://h/a,b?\"q\"";
    ok.ok = true;
    ok.bmp_file = "out/h_a_b.bmp";
    ok.bmp_bytes = 32454;
    ok.jpeg_file = "out/h_a_b.jpg";
    ok.jpeg_bytes = 2699; // 8.3% of the BMP: truncated
    ok.psnr_db = 34.126;
    ok.ssim = 0.96214;
    ok.quality = 63;
    ReportRow same = ok;
    same.jpeg_bytes = 32454 * 3 / 2;
    same.psnr_db = std::numeric_limits<double>::infinity();
    same.ssim = 1;
    ReportRow failed;
    failed.url = "http://127.0.0.1:9/";
    failed.error = "Could not connect: Connection refused,\nnot \"there\"";
    failed.bmp_file = "ignored";
    failed.quality = 50;

    const std::string text =
        ReportHeader() + ReportLine(ok) + ReportLine(same) + ReportLine(failed);
    const auto rows = ReadCsv(text);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"url", "status", "bmp_file", "bmp_bytes",
                                                 "jpeg_file", "jpeg_bytes", "jpeg_percent",
                                                 "psnr_db", "ssim", "error", "quality"}));
    EXPECT_EQ(rows[1],
              (std::vector<std::string>{ok.url, "ok", "out/h_a_b.bmp", "32454", "out/h_a_b.jpg",
                                        "2699", "8", "34.13", "0.9621", "", "63"}));
    EXPECT_EQ(rows[2][5], "48681");
    EXPECT_EQ(rows[2][6], "150");
    EXPECT_EQ(rows[2][7], "inf");
    EXPECT_EQ(rows[2][8], "1.0000");
    EXPECT_EQ(rows[3], (std::vector<std::string>{failed.url, "failed", "", "", "", "", "", "", "",
                                                 failed.error, ""}));
    EXPECT_EQ(text.back(), '\n');
}

} // namespace
} // namespace snapvane
