#include "rules/contact_sheet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <variant>

namespace snapvane {
namespace {

// A JSON reader written for the test, enough for the sheet's rows: arrays, strings with every
// escape JSON has, and numbers.
struct Json {
    std::variant<double, std::string, std::vector<Json>> value;
    const std::string& Text() const { return std::get<std::string>(value); }
    double Value() const { return std::get<double>(value); }
    const std::vector<Json>& Items() const { return std::get<std::vector<Json>>(value); }
};

void AppendPoint(std::string& out, unsigned point) {
    if (point < 0x80) {
        out += static_cast<char>(point);
    } else if (point < 0x800) {
        out += static_cast<char>(0xC0 | (point >> 6));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (point >> 12));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
}

Json ReadJson(const std::string& text, std::size_t& at) {
    while (std::isspace(static_cast<unsigned char>(text.at(at))))
        ++at;
    if (text[at] == '[') {
        std::vector<Json> items;
        ++at;
        while (true) {
            while (std::isspace(static_cast<unsigned char>(text.at(at))))
                ++at;
            if (text[at] == ']') break;
            items.push_back(ReadJson(text, at));
            while (std::isspace(static_cast<unsigned char>(text.at(at))))
                ++at;
            if (text[at] == ',') ++at;
        }
        ++at;
        return {items};
    }
    if (text[at] == '"') {
        std::string out;
        for (++at; text.at(at) != '"'; ++at) {
            if (text[at] != '\\') {
                out += text[at];
                continue;
            }
            const char escaped = text.at(++at);
            if (escaped == 'u') {
                AppendPoint(out, std::stoul(text.substr(at + 1, 4), nullptr, 16));
                at += 4;
            } else {
                out += escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped;
            }
        }
        ++at;
        return {out};
    }
    std::size_t used = 0;
    const double number = std::stod(text.substr(at), &used);
    at += used;
    return {number};
}

// The rows as the sheet holds them, in its block of data.
std::vector<Json> SheetRows(const std::string& html) {
    const std::string open = "<script type=\"application/json\" id=\"sheet-rows\">";
    const std::size_t start = html.find(open);
    EXPECT_NE(start, std::string::npos);
    std::size_t at = start + open.size();
    const Json rows = ReadJson(html, at);
    EXPECT_EQ(html.substr(at, 9), "</script>");
    return rows.Items();
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    std::size_t count = 0;
    for (std::size_t at = lower.find(part); at != std::string::npos; at = lower.find(part, at + 1))
        ++count;
    return count;
}

ReportRow OkRow(const std::string& url, long long jpeg_bytes, double ssim) {
    ReportRow row;
    row.url = url;
    row.ok = true;
    row.bmp_file = "out/page.bmp";
    row.bmp_bytes = 32454;
    row.jpeg_file = "out/page.jpg";
    row.jpeg_bytes = jpeg_bytes;
    row.psnr_db = 31.5;
    row.ssim = ssim;
    row.waited_ms = 40;
    row.quality = 80;
    return row;
}

ReportRow FailedRow(const std::string& url, const std::string& error) {
    ReportRow row;
    row.url = url;
    row.error = error;
    return row;
}

TEST(ContactSheet, AddressesErrorsAndSettingsAreTextNeverMarkup) {
    const std::string planted = "http://h/?q=\"><script>window.planted=1</script><!--";
    const std::string separators = "http://h/\xE2\x80\xA8line\xE2\x80\xA9para&amp;\\\"";
    const std::string error = "</script><b onclick=x>bold</b>'quoted'";
    SheetRun run;
    run.settings = {{"Waiting for", "\"><img src=x onerror=alert(1)>"},
                    {"Odd", "a\xFF\x01"
                            "b"}};
    const std::string html =
        ContactSheetHtml({OkRow(planted, 3000, 0.95), FailedRow(separators, error),
                          FailedRow("http://h/\xFF\xC0\x80\x1B", "x")},
                         run, "sheet.html", "/work");
    // The sheet's two script elements and no other; nothing of the rows' as a tag.
    EXPECT_EQ(Count(html, "<script"), 2u);
    EXPECT_EQ(Count(html, "</script"), 2u);
    EXPECT_EQ(Count(html, "<img"), 0u);
    EXPECT_EQ(Count(html, "<b "), 0u);
    EXPECT_EQ(Count(html, "<!--"), 0u);
    EXPECT_EQ(Count(html, "\xE2\x80\xA8"), 0u);
    EXPECT_NE(html.find("&quot;&gt;&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
    EXPECT_NE(html.find("<dd>a\xEF\xBF\xBD\xEF\xBF\xBD"
                        "b</dd>"),
              std::string::npos);

    // The data reads back as it was given; control characters and bytes that are not UTF-8 as the
    // report shows them.
    const std::vector<Json> rows = SheetRows(html);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].Items()[0].Text(), planted);
    EXPECT_EQ(rows[0].Items()[1].Value(), 1);
    EXPECT_EQ(rows[1].Items()[0].Text(), "http://h/\xE2\x80\xA8line\xE2\x80\xA9para&amp;\\\\\"");
    EXPECT_EQ(rows[1].Items()[1].Value(), 0);
    EXPECT_EQ(rows[1].Items()[2].Text(), error);
    EXPECT_EQ(rows[2].Items()[0].Text(), "http://h/\\xff\\xc0\\x80\\x1b");
    // A row whose address is shown escaped ends with the address itself, for its link: bytes that
    // are not UTF-8 percent-encoded as they go over the wire. The others end with their figures.
    EXPECT_EQ(rows[0].Items().size(), 12u);
    ASSERT_EQ(rows[1].Items().size(), 4u);
    EXPECT_EQ(rows[1].Items()[3].Text(), separators);
    ASSERT_EQ(rows[2].Items().size(), 4u);
    EXPECT_EQ(rows[2].Items()[3].Text(), "http://h/%FF%C0%80\x1B");
}

TEST(ContactSheet, ARowCarriesEveryFigureOfTheReport) {
    ReportRow row = OkRow("http://h/a", 3451, 0.96941);
    row.psnr_db = 32.386;
    row.quality = 63;
    row.waited_ms = 1234;
    row.jpeg_file = "shots/h_a.jpg";
    row.bmp_file = "shots/h_a.bmp";
    row.format = "avif";
    const std::vector<Json> rows = SheetRows(ContactSheetHtml({row}, {}, "shots/sheet.html", "/w"));
    ASSERT_EQ(rows.size(), 1u);
    const std::vector<Json>& r = rows[0].Items();
    ASSERT_EQ(r.size(), 12u);
    EXPECT_EQ(r[2].Text(), "h_a.jpg");
    EXPECT_EQ(r[3].Text(), "h_a.bmp");
    EXPECT_EQ(r[4].Value(), 3451);
    EXPECT_EQ(r[5].Value(), 32454);
    EXPECT_EQ(r[6].Value(), 10); // 3451 / 32454 = 10.6%, truncated as the report has it
    EXPECT_EQ(r[7].Text(), "32.39");
    EXPECT_EQ(r[8].Text(), "0.9694");
    EXPECT_EQ(r[9].Value(), 63);
    EXPECT_EQ(r[10].Value(), 1234);
    EXPECT_EQ(r[11].Text(), "avif");
}

TEST(ContactSheet, PicturesAreAddressedFromTheSheetsFolder) {
    const struct {
        const char* picture;
        const char* sheet;
        const char* address;
    } cases[] = {
        {"out/a.jpg", "sheet.html", "out/a.jpg"},
        {"out/a.jpg", "out/sheet.html", "a.jpg"},
        {"out/a.jpg", "reports/sheet.html", "../out/a.jpg"},
        {"out/a.jpg", "/elsewhere/deep/sheet.html", "../../work/out/a.jpg"},
        {"/work/out/a.jpg", "sheet.html", "out/a.jpg"},
        {"/data/a.jpg", "/work/x/sheet.html", "../../data/a.jpg"},
        {"./out/../out//a.jpg", "x/../sheet.html", "out/a.jpg"},
        {"my shots/a#b?c%d.jpg", "sheet.html", "my%20shots/a%23b%3Fc%25d.jpg"},
        {"caf\xC3\xA9/a.jpg", "sheet.html", "caf%C3%A9/a.jpg"},
        {"javascript:x.jpg", "sheet.html", "javascript%3Ax.jpg"},
        {"a.jpg", "sheet.html", "a.jpg"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SheetAddress(c.picture, c.sheet, "/work"), c.address)
            << c.picture << " from " << c.sheet;
        // The sheet addresses them so too, the second picture of a folder as the first.
        ReportRow row = OkRow("http://h/", 1000, 0.9);
        row.jpeg_file = c.picture;
        row.bmp_file = c.picture;
        const std::vector<Json> rows =
            SheetRows(ContactSheetHtml({row, row}, {}, c.sheet, "/work"));
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].Items()[2].Text(), c.address) << c.picture << " from " << c.sheet;
        EXPECT_EQ(rows[1].Items()[3].Text(), c.address) << c.picture << " from " << c.sheet;
    }
}

TEST(ContactSheet, SummaryCountsAndMedians) {
    const std::vector<ReportRow> odd = {OkRow("a", 300, 0.90), FailedRow("b", "x"),
                                        OkRow("c", 100, 0.99), OkRow("d", 200, 0.95)};
    const SheetSummary one = SummarizeRows(odd);
    EXPECT_EQ(one.pages, 4u);
    EXPECT_EQ(one.ok, 3u);
    EXPECT_EQ(one.failed, 1u);
    EXPECT_EQ(one.total_bytes, 600);
    EXPECT_EQ(one.median_bytes, 200);
    EXPECT_DOUBLE_EQ(one.median_ssim, 0.95);

    std::vector<ReportRow> even = odd;
    even.push_back(OkRow("e", 1001, 0.5));
    const SheetSummary two = SummarizeRows(even);
    EXPECT_EQ(two.median_bytes, 250);
    EXPECT_DOUBLE_EQ(two.median_ssim, 0.925);
    const std::string html = ContactSheetHtml(even, {}, "s.html", "/w");
    EXPECT_NE(html.find("<dt>Median JPEG bytes</dt><dd>250</dd>"), std::string::npos);
    EXPECT_NE(html.find("<dt>Median SSIM</dt><dd>0.9250</dd>"), std::string::npos);

    const SheetSummary none = SummarizeRows({FailedRow("a", "x")});
    EXPECT_EQ(none.ok, 0u);
    EXPECT_NE(ContactSheetHtml({FailedRow("a", "x")}, {}, "s.html", "/w")
                  .find("<dt>Median SSIM</dt><dd>none</dd>"),
              std::string::npos);
}

TEST(ContactSheet, SizeGrowsLinearlyWithTheRows) {
    const auto sheet_of = [](int count) {
        std::vector<ReportRow> rows;
        for (int i = 0; i < count; ++i) {
            char url[64];
            std::snprintf(url, sizeof url, "http://example.org/page-%06d.html", i);
            rows.push_back(i % 10 ? OkRow(url, 3000 + i % 7, 0.9 + 0.001 * (i % 50))
                                  : FailedRow(url, "Could not connect"));
        }
        return static_cast<double>(ContactSheetHtml(rows, {}, "sheet.html", "/w").size());
    };
    const double hundred = sheet_of(100), thousand = sheet_of(1000), many = sheet_of(10000);
    const double per_row = (thousand - hundred) / 900;
    EXPECT_NEAR((many - thousand) / 9000, per_row, per_row * 0.01);
    EXPECT_LT(per_row, 150);
}

} // namespace
} // namespace snapvane
