#include "rules/report_join.h"

#include "rules/json_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace snapvane {
namespace {

ReportRow Ok(const std::string& url, long long jpeg_bytes) {
    ReportRow row;
    row.url = url;
    row.ok = true;
    row.bmp_file = "shots/x.bmp";
    row.bmp_bytes = 32454;
    row.jpeg_file = "shots/x.jpg";
    row.jpeg_bytes = jpeg_bytes;
    row.psnr_db = 33.41;
    row.ssim = 0.9732;
    row.waited_ms = 41;
    row.quality = 80;
    row.format = "jpeg";
    return row;
}

ReportRow Failed(const std::string& url, const std::string& error) {
    ReportRow row;
    row.url = url;
    row.error = error;
    return row;
}

std::string Report(const std::vector<ReportRow>& rows) {
    std::string text = ReportHeader();
    for (const ReportRow& row : rows)
        text += ReportLine(row);
    return text;
}

std::string Lines(const std::vector<ReportRow>& rows) {
    std::string text;
    for (const ReportRow& row : rows)
        text += ReportLine(row);
    return text;
}

// The joined rows come in the list's order, whatever the order of the reports and of their rows
// (rows are added as pages finish), an address on several lines once a line, a password hidden as
// the report hides it.
TEST(ReportJoin, RowsInTheListsOrder) {
    const std::vector<std::string> list = {"http://a/1", "http://b/2",      "ftp://c/",
                                           "http://a/1", "http://u:pw@d/4", "http://e/5"};
    const std::vector<ShardReport> reports = {
        {"two.csv", Report({Failed("ftp://c/", "Not a page"), Ok("http://e/5", 5)})},
        {"one.csv", Report({Ok("http://u:***@d/4", 4), Ok("http://a/1", 1), Ok("http://b/2", 2),
                            Ok("http://a/1", 1)})},
    };
    const JoinedReport joined = JoinReports(list, reports);
    EXPECT_EQ(joined.Summary(), "");
    EXPECT_EQ(Lines(joined.rows),
              Lines({Ok("http://a/1", 1), Ok("http://b/2", 2), Failed("ftp://c/", "Not a page"),
                     Ok("http://a/1", 1), Ok("http://u:***@d/4", 4), Ok("http://e/5", 5)}));
    // An empty list and no rows: an empty report.
    EXPECT_TRUE(JoinReports({}, {{"empty.csv", ReportHeader()}}).problems.empty());
}

// Shards that wrote JSON Lines join as CSV shards do, mixed with them; a shard of no lines wrote an
// empty file.
TEST(ReportJoin, JsonLinesShardsJoinToo) {
    const std::vector<std::string> list = {"http://a/1", "http://b/2", "ftp://c/"};
    const JoinedReport joined = JoinReports(
        list,
        {{"one.jsonl", JsonLine(Failed("ftp://c/", "Not a page")) + JsonLine(Ok("http://a/1", 1))},
         {"two.csv", Report({Ok("http://b/2", 2)})},
         {"three.jsonl", ""}});
    EXPECT_EQ(joined.Summary(), "");
    EXPECT_EQ(Lines(joined.rows),
              Lines({Ok("http://a/1", 1), Ok("http://b/2", 2), Failed("ftp://c/", "Not a page")}));
    // A file of JSON whose lines are no rows is no report.
    EXPECT_EQ(JoinReports(list, {{"notes.json", "{\"a\": 1}\n"}}).problems.front(),
              "'notes.json' is not a report of snapvane --batch");
}

TEST(ReportJoin, EachLineNeedsExactlyOneRow) {
    const std::vector<std::string> list = {"http://a/1", "http://b/2", "http://c/3", "http://c/3"};
    const std::string one = Report({Ok("http://a/1", 1), Ok("http://c/3", 3)});
    const std::string two = Report({Ok("http://b/2", 2), Ok("http://c/3", 3)});
    struct Case {
        std::vector<ShardReport> reports;
        std::vector<std::string> problems;
    };
    const Case cases[] = {
        {{{"one.csv", one}, {"two.csv", two}}, {}},
        // A shard missing.
        {{{"one.csv", one}},
         {"address 2 of the list, 'http://b/2': no report has a row for it",
          "address 4 of the list, 'http://c/3': no row left for it (1 row for 2 lines)"}},
        // A shard given twice: every one of its rows is doubled.
        {{{"one.csv", one}, {"two.csv", two}, {"two again.csv", two}},
         {"address 2 of the list, 'http://b/2': 2 rows (in 'two.csv', 'two again.csv') for 1 line",
          "address 3 of the list, 'http://c/3': 3 rows (in 'one.csv', 'two.csv', 'two again.csv') "
          "for 2 lines"}},
        // A report of another list, and a file that is no report.
        {{{"one.csv", one},
          {"two.csv", two},
          {"other.csv", Report({Ok("http://z/", 1)})},
          {"notes.txt", "url;status\nhttp://a/1;ok\n"}},
         {"'notes.txt' is not a report of snapvane --batch",
          "'other.csv' has a row for 'http://z/', which is on no line of the list"}},
    };
    for (const Case& c : cases) {
        const JoinedReport joined = JoinReports(list, c.reports);
        EXPECT_EQ(joined.problems, c.problems);
        EXPECT_EQ(joined.rows.size(), c.problems.empty() ? list.size() : 0);
    }
}

TEST(ReportJoin, TheSummaryShowsTheFirstProblems) {
    std::vector<std::string> list;
    for (int i = 0; i < 25; ++i)
        list.push_back("http://a/" + std::to_string(i));
    const JoinedReport joined = JoinReports(list, {{"empty.csv", ReportHeader()}});
    EXPECT_EQ(joined.problems.size(), 25u);
    const std::string summary = joined.Summary(3);
    EXPECT_EQ(summary, "address 1 of the list, 'http://a/0': no report has a row for it\n"
                       "address 2 of the list, 'http://a/1': no report has a row for it\n"
                       "address 3 of the list, 'http://a/2': no report has a row for it\n"
                       "... and 22 more\n");
    // What a list or a report holds is shown as text: a line break, an escape, a byte no
    // character has.
    const JoinedReport hostile =
        JoinReports({"http://a/\x1b]0;x\x07\n\xff"}, {{"r\n.csv", ReportHeader()}});
    EXPECT_EQ(
        hostile.Summary(),
        "address 1 of the list, 'http://a/\\x1b]0;x\\x07\\x0a\\xff': no report has a row for it\n");
}

} // namespace
} // namespace snapvane
