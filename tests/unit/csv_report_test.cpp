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
    ok.waited_ms = 1234;
    ok.quality = 63;
    ok.settings = "quality=63 delay=0 wait-for=a, \"b\"";
    ok.http_status = 200;
    ok.final_url = "https://h/a,b/";
    ok.title = "=A \"title\"\n";
    ok.phash = 0x00f0e1d2c3b4a596;
    ok.format = "webp";
    ReportRow same = ok;
    same.jpeg_bytes = 32454 * 3 / 2;
    same.psnr_db = std::numeric_limits<double>::infinity();
    same.ssim = 1;
    // The page answered with an error status: its files are made all the same.
    ReportRow missing = ok;
    missing.ok = false;
    missing.error = "HTTP 404 Not Found";
    missing.http_status = 404;
    // It failed before its files.
    ReportRow failed;
    failed.url = "http://127.0.0.1:9/";
    failed.error = "Could not connect: Connection refused,\nnot \"there\"";
    failed.waited_ms = 99;
    failed.quality = 50;

    const std::string text = ReportHeader() + ReportLine(ok) + ReportLine(same) +
                             ReportLine(missing) + ReportLine(failed);
    const auto rows = ReadCsv(text);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{
                           "url", "status", "bmp_file", "bmp_bytes", "jpeg_file", "jpeg_bytes",
                           "jpeg_percent", "psnr_db", "ssim", "error", "waited_ms", "quality",
                           "settings", "http_status", "final_url", "title", "phash", "format"}));
    EXPECT_EQ(rows[1], (std::vector<std::string>{
                           ok.url, "ok", "out/h_a_b.bmp", "32454", "out/h_a_b.jpg", "2699", "8",
                           "34.13", "0.9621", "", "1234", "63", ok.settings, "200",
                           "https://h/a,b/", "'=A \"title\"\\x0a", "00f0e1d2c3b4a596", "webp"}));
    EXPECT_EQ(rows[2][5], "48681");
    EXPECT_EQ(rows[2][6], "150");
    EXPECT_EQ(rows[2][7], "inf");
    EXPECT_EQ(rows[2][8], "1.0000");
    std::vector<std::string> missing_fields = rows[1];
    missing_fields[1] = "failed";
    missing_fields[9] = "HTTP 404 Not Found";
    missing_fields[13] = "404";
    EXPECT_EQ(rows[3], missing_fields);
    EXPECT_EQ(rows[4], (std::vector<std::string>{failed.url, "failed", "", "", "", "", "", "", "",
                                                 "Could not connect: Connection refused,\\x0anot "
                                                 "\"there\"",
                                                 "", "", "", "", "", "", "", ""}));
    EXPECT_EQ(text.back(), '\n');
}

// What a rerun reads back of a report: its rows as written, and nothing of a row cut off by an
// interrupt or of a line that is not a row.
TEST(CsvReport, AReportReadsBackAsItsRows) {
    ReportRow ok;
    ok.url = "http://h/a,b?\"q\"";
    ok.ok = true;
    ok.bmp_file = "out/h_a_b.bmp";
    ok.bmp_bytes = 32454;
    ok.jpeg_file = "out/h \"a\".jpg";
    ok.jpeg_bytes = 2699;
    ok.psnr_db = std::numeric_limits<double>::infinity();
    ok.ssim = 1;
    ok.waited_ms = 57;
    ok.quality = 63;
    ok.settings = "quality=63 grayscale=yes";
    ok.http_status = 200;
    ok.final_url = "http://h/b";
    ok.title = "-b-";
    ok.phash = 0xfedcba9876543210;
    ok.format = "avif";
    ReportRow failed;
    failed.url = "http://127.0.0.1:9/";
    failed.error = "Could not connect,\r\nnot \"there\"";
    ReportRow missing = ok;
    missing.ok = false;
    missing.http_status = 410;
    missing.error = "HTTP 410 Gone";
    const std::string rows = ReportLine(ok) + ReportLine(failed) + ReportLine(missing);
    const std::string cut = ReportLine(ok).substr(0, 40);
    const std::string unset = ",,,,,"; // the columns after settings
    const struct {
        std::string text;
        std::size_t rows;
    } cases[] = {
        {ReportHeader() + rows, 3},
        {"\xEF\xBB\xBF" + ReportHeader() + rows, 3},     // a byte-order mark, as editors save it
        {ReportHeader() + rows + cut, 3},                // cut in the middle of a row
        {ReportHeader() + rows + "\"http://x/,ok\n", 3}, // a quote never closed
        {ReportHeader() + "http://x/,ok,a.bmp,12x,a.jpg,1,1,1,1,,5,80," + unset + "\n" + rows,
         3}, // not a number
        {ReportHeader() + "http://x/,ok,a.bmp,12,a.jpg,1,1,1,1,,5ms,80," + unset + "\n" + rows, 3},
        {ReportHeader() + "http://x/,ok,a.bmp,12,a.jpg,1,1,1,1,,5,101," + unset + "\n" + rows,
         3},                                                                    // no quality
        {ReportHeader() + "http://x/,ok,,,,,,,,,,,," + unset + "\n" + rows, 3}, // ok, no files
        {ReportHeader() + "http://x/,failed,a.bmp,,,,,,,e,,,," + unset + "\n" + rows, 3},
        {ReportHeader() + "http://x/,ok,a.bmp,12,a.jpg,1,1,1,1,,5,80,,2x0,,,,\n" + rows, 3},
        {ReportHeader() + "http://x/,ok,a.bmp,12,a.jpg,1,1,1,1,,5,80,,1000,,,,\n" + rows, 3},
        {ReportHeader() + "http://x/,ok,a.bmp,12,a.jpg,1,1,1,1,,5,80,,,,,0123,\n" + rows, 3},
        {ReportHeader() + "http://x/,ok,a.bmp,12,a.jpg,1,1,1,1,,5,80,,,,,0123456789abcdefa,\n" +
             rows,
         3},
        {ReportHeader() + "http://x/,ok,a.bmp,12,a.jpg,1,1,1,1,,5,80,,,,,0123456789abcdeg,\n" +
             rows,
         3},
        {ReportHeader() + "http://x/,maybe,,,,,,,,,,,," + unset + "\n" + rows, 3},
        {ReportHeader() + "http://x/,ok,a.bmp,12,a.gif,1,1,1,1,,5,80,,,,,,gif\n" + rows,
         3}, // no format of the program's
        {ReportHeader() + "http://x/,ok\n" + rows, 3},
        {"url,status\n" + rows, 0},
        {"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::vector<ReportRow> read = ReadReport(c.text);
        ASSERT_EQ(read.size(), c.rows);
        if (c.rows == 0) continue;
        EXPECT_TRUE(read[0].ok);
        EXPECT_EQ(ReportLine(read[0]), ReportLine(ok));
        EXPECT_EQ(read[0].jpeg_file, ok.jpeg_file);
        EXPECT_EQ(read[0].settings, ok.settings);
        EXPECT_EQ(read[0].title, ok.title);
        EXPECT_EQ(read[0].phash, ok.phash);
        EXPECT_EQ(read[0].format, "avif");
        EXPECT_FALSE(read[1].ok);
        EXPECT_EQ(read[1].error, failed.error);
        EXPECT_EQ(ReportLine(read[1]), ReportLine(failed));
        EXPECT_FALSE(read[2].ok);
        EXPECT_EQ(read[2].jpeg_bytes, missing.jpeg_bytes);
        EXPECT_EQ(ReportLine(read[2]), ReportLine(missing));
    }
    // The columns are found by name, so added or moved ones do not matter, and those of a report
    // written before a column was added read as empty; CR LF ends a line too.
    const std::string moved =
        "status,url,bmp_file,bmp_bytes,jpeg_file,jpeg_bytes,x,psnr_db,ssim,"
        "quality,error\r\nok,http://a/,a.bmp,10,a.jpg,3,?,30.50,0.9000,57,\r\n";
    const std::vector<ReportRow> read = ReadReport(moved);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].url, "http://a/");
    EXPECT_EQ(read[0].jpeg_bytes, 3);
    EXPECT_EQ(read[0].error, "");
    EXPECT_DOUBLE_EQ(read[0].psnr_db, 30.5);
    EXPECT_EQ(read[0].quality, 57);
    EXPECT_EQ(read[0].http_status, 0);
    EXPECT_EQ(read[0].phash, std::nullopt);
    EXPECT_EQ(read[0].format, "jpeg");
}

// What a list or a page puts in a report's text cells reaches neither a terminal that shows the
// report nor a spreadsheet that opens it as anything but text, and reads back as it was.
TEST(CsvReport, TextCellsAreNeitherControlsNorFormulas) {
    using namespace std::string_literals;
    const std::pair<std::string, std::string> cells[] = {
        {"=HYPERLINK(\"http://x\",\"y\")", "'=HYPERLINK(\"http://x\",\"y\")"},
        {"+1+2", "'+1+2"},
        {"-1-2", "'-1-2"},
        {"@SUM(1)", "'@SUM(1)"},
        {"'quoted", "''quoted"},
        {"\t=1", "\\x09=1"},
        {"\x1b]0;title\a\x1b[31m", "\\x1b]0;title\\x07\\x1b[31m"},
        {"nul\0cr\rlf\n"s, "nul\\x00cr\\x0dlf\\x0a"},
        {"http://a/=b", "http://a/=b"},
        {"shots/=x/page.bmp", "shots/=x/page.bmp"},
    };
    for (const auto& [text, cell] : cells) {
        SCOPED_TRACE(cell);
        EXPECT_EQ(ReportText(text), cell);
        EXPECT_EQ(FromReportText(cell), text);
        ReportRow failed;
        failed.url = text;
        failed.error = text;
        ReportRow ok;
        ok.ok = true;
        ok.url = "http://a/";
        ok.bmp_file = text + ".bmp";
        ok.jpeg_file = text + ".jpg";
        ok.bmp_bytes = 32454;
        ok.jpeg_bytes = 2000;
        ok.quality = 80;
        const std::string report = ReportHeader() + ReportLine(failed) + ReportLine(ok);
        const auto rows = ReadCsv(report);
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[1][0], cell);
        EXPECT_EQ(rows[1][9], cell);
        for (const char c : report)
            EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n') << int(c);
        // Read back, the cells are the texts again, and the files are found where they were.
        const std::vector<ReportRow> read = ReadReport(report);
        ASSERT_EQ(read.size(), 2u);
        EXPECT_EQ(read[0].url, text);
        EXPECT_EQ(read[0].error, text);
        EXPECT_EQ(read[1].bmp_file, ok.bmp_file);
        EXPECT_EQ(read[1].jpeg_file, ok.jpeg_file);
    }
    // Numbers are not text: a negative SSIM (a picture that came out inverted) stays a number.
    ReportRow inverted;
    inverted.ok = true;
    inverted.url = "http://a/";
    inverted.bmp_file = "a.bmp";
    inverted.jpeg_file = "a.jpg";
    inverted.bmp_bytes = 32454;
    inverted.jpeg_bytes = 2000;
    inverted.psnr_db = 3.5;
    inverted.ssim = -0.25;
    const auto rows = ReadCsv(ReportLine(inverted));
    EXPECT_EQ(rows[0][8], "-0.2500");
    const std::vector<ReportRow> read = ReadReport(ReportHeader() + ReportLine(inverted));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_DOUBLE_EQ(read[0].ssim, -0.25);
}

} // namespace
} // namespace snapvane
