// JSON Lines of report rows, read by Python's json module as an independent parser, and read back.
#include "rules/json_lines.h"
#include "tests/support/python_json.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <limits>

namespace snapvane {
namespace {

// What Python's json module makes of each line: "key type value" for each member, in order, and
// "--" after each object.
std::string AsPythonReadsIt(const std::string& lines) {
    test::TempDir folder;
    test::WriteText(folder / "rows.jsonl", lines);
    std::string text;
    for (const auto& object : test::ReadJsonLinesWithPython(folder / "rows.jsonl")) {
        for (const test::JsonMember& member : object)
            text += member.key + " " + member.type + " " +
                    (member.type == "NoneType" ? "None" : member.value) + "\n";
        text += "--\n";
    }
    return text;
}

ReportRow OkRow() {
    ReportRow ok;
    ok.url = "http://h/a?b=\"c\"";
    ok.ok = true;
    ok.bmp_file = "out/h_a-0123abcd.bmp";
    ok.bmp_bytes = 32454;
    ok.jpeg_file = "out/h_a-0123abcd.jpg";
    ok.jpeg_bytes = 2699;
    ok.psnr_db = 34.126;
    ok.ssim = 0.96214;
    ok.waited_ms = 1234;
    ok.quality = 63;
    ok.settings = "quality=63 wait-for=-1";
    ok.http_status = 200;
    ok.final_url = "https://h/a/";
    ok.title = "=Caf\u00e9 \x1b[31m\\";
    ok.phash = 0x00f0e1d2c3b4a596;
    ok.format = "jpeg";
    return ok;
}

TEST(JsonLines, OneTypedObjectALineWithTheReportsColumns) {
    const ReportRow ok = OkRow();
    ReportRow same = ok; // identical pictures: an infinite PSNR
    same.psnr_db = std::numeric_limits<double>::infinity();
    same.ssim = -0.25;
    ReportRow missing = ok; // failed by its status, with its files
    missing.ok = false;
    missing.error = "HTTP 404 Not Found";
    missing.http_status = 404;
    ReportRow refused; // failed before it had a document
    refused.url = "http://127.0.0.1:9/";
    refused.error = "Could not connect";
    const std::string lines = JsonLine(ok) + JsonLine(same) + JsonLine(missing) + JsonLine(refused);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 4);
    const std::string ok_members = "url str http://h/a?b=\"c\"\n"
                                   "status str ok\n"
                                   "bmp_file str out/h_a-0123abcd.bmp\n"
                                   "bmp_bytes int 32454\n"
                                   "jpeg_file str out/h_a-0123abcd.jpg\n"
                                   "jpeg_bytes int 2699\n"
                                   "jpeg_percent int 8\n"
                                   "psnr_db float 34.13\n"
                                   "ssim float 0.9621\n"
                                   "error NoneType None\n"
                                   "waited_ms int 1234\n"
                                   "quality int 63\n"
                                   "settings str quality=63 wait-for=-1\n"
                                   "http_status int 200\n"
                                   "final_url str https://h/a/\n"
                                   "title str =Caf\u00e9 \\x1b[31m\\\\\n"
                                   "phash str 00f0e1d2c3b4a596\n"
                                   "format str jpeg\n"
                                   "--\n";
    std::string same_members = ok_members;
    same_members.replace(same_members.find("psnr_db float 34.13"), 19, "psnr_db NoneType None");
    same_members.replace(same_members.find("ssim float 0.9621"), 17, "ssim float -0.25");
    std::string missing_members = ok_members;
    missing_members.replace(missing_members.find("status str ok"), 13, "status str failed");
    missing_members.replace(missing_members.find("error NoneType None"), 19,
                            "error str HTTP 404 Not Found");
    missing_members.replace(missing_members.find("http_status int 200"), 19, "http_status int 404");
    const std::string refused_members = "url str http://127.0.0.1:9/\n"
                                        "status str failed\n"
                                        "bmp_file NoneType None\n"
                                        "bmp_bytes NoneType None\n"
                                        "jpeg_file NoneType None\n"
                                        "jpeg_bytes NoneType None\n"
                                        "jpeg_percent NoneType None\n"
                                        "psnr_db NoneType None\n"
                                        "ssim NoneType None\n"
                                        "error str Could not connect\n"
                                        "waited_ms NoneType None\n"
                                        "quality NoneType None\n"
                                        "settings NoneType None\n"
                                        "http_status NoneType None\n"
                                        "final_url NoneType None\n"
                                        "title NoneType None\n"
                                        "phash NoneType None\n"
                                        "format NoneType None\n"
                                        "--\n";
    EXPECT_EQ(AsPythonReadsIt(lines),
              ok_members + same_members + missing_members + refused_members);

    // Read back, each is the row the report would have made.
    const std::vector<ReportRow> read = ReadJsonLines(lines);
    ASSERT_EQ(read.size(), 4u);
    EXPECT_EQ(ReportLine(read[0]), ReportLine(ok));
    EXPECT_EQ(read[0].title, ok.title);
    EXPECT_EQ(read[0].url, ok.url);
    EXPECT_EQ(ReportLine(read[1]), ReportLine(same));
    EXPECT_EQ(read[1].psnr_db, same.psnr_db);
    EXPECT_EQ(ReportLine(read[2]), ReportLine(missing));
    EXPECT_EQ(ReportLine(read[3]), ReportLine(refused));
}

// What a rerun or a join reads of JSON Lines: the rows as written, and nothing of a line cut off by
// an interrupt or of one that is not a row.
TEST(JsonLines, OnlyWholeRowsReadBack) {
    const ReportRow ok = OkRow();
    const std::string line = JsonLine(ok);
    std::string other = line; // a member of no column
    other.insert(1, "\"extra\":[1,2],");
    std::string crlf = line;
    crlf.insert(crlf.size() - 1, "\r");
    const std::string old = // written before the columns after settings were added
        "{\"url\":\"http://a/\",\"status\":\"ok\",\"bmp_file\":\"a.bmp\",\"bmp_bytes\":10,"
        "\"jpeg_file\":\"a.jpg\",\"jpeg_bytes\":3,\"psnr_db\":30.5,\"ssim\":0.9,\"error\":null,"
        "\"waited_ms\":5,\"quality\":57,\"settings\":\"quality=57\"}\n";
    auto with = [&](const std::string& member, const std::string& value) {
        std::string changed = line;
        const std::size_t at = changed.find("\"" + member + "\":") + member.size() + 3;
        changed.replace(at, changed.find_first_of(",}", at) - at, value);
        return changed;
    };
    const struct {
        std::string text;
        std::size_t rows;
    } cases[] = {
        {line, 1},
        {line + line.substr(0, 40), 1}, // cut in the middle of a row
        {line.substr(0, line.size() - 1), 0},
        {other, 1},
        {crlf, 1},
        {"\xEF\xBB\xBF" + line, 1}, // a byte-order mark, as editors save it
        {"\n" + line + "[1]\nnull\n\"x\"\n{\n", 1},
        {with("bmp_bytes", "\"32454\""), 0}, // a number as text
        {with("bmp_bytes", "32454.5"), 0},
        {with("bmp_bytes", "-1"), 0},
        {with("quality", "101"), 0},
        {with("status", "true"), 0},
        {with("status", "\"maybe\""), 0},
        {with("url", "7"), 0},
        {with("phash", "\"0123\""), 0},
        {with("http_status", "1000"), 0},
        {with("bmp_file", "null"), 0}, // ok without files
        {with("ssim", "\"0.9\""), 0},
        {old, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::vector<ReportRow> read = ReadJsonLines(c.text);
        ASSERT_EQ(read.size(), c.rows);
        if (c.rows == 1 && c.text != old) {
            EXPECT_EQ(ReportLine(read[0]), ReportLine(ok));
        }
    }
    const std::vector<ReportRow> read = ReadJsonLines(old);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].quality, 57);
    EXPECT_DOUBLE_EQ(read[0].ssim, 0.9);
    EXPECT_EQ(read[0].http_status, 0);
    EXPECT_EQ(read[0].phash, std::nullopt);
}

TEST(JsonLines, EitherFormatIsAReport) {
    const ReportRow ok = OkRow();
    const struct {
        std::string text;
        std::optional<std::size_t> rows;
    } cases[] = {
        {ReportHeader() + ReportLine(ok), 1},
        {ReportHeader(), 0},
        {"  \n" + JsonLine(ok) + JsonLine(ok), 2},
        {"\xEF\xBB\xBF" + JsonLine(ok), 1},
        {"\xEF\xBB\xBF" + ReportHeader(), 0},
        {"", 0}, // JSON Lines of no rows
        {"\n\n", 0},
        {"{\"a\": 1}\n", std::nullopt},       // JSON, no rows
        {JsonLine(OkRow()).substr(0, 30), 0}, // a row cut off before its line's end
        {"url,size\nhttp://a/,3\n", std::nullopt},
        {"addresses\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto rows = ReadAnyReport(c.text);
        ASSERT_EQ(rows.has_value(), c.rows.has_value());
        if (rows) {
            EXPECT_EQ(rows->size(), *c.rows);
        }
    }
}

} // namespace
} // namespace snapvane
