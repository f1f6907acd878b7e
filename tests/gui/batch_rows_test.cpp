// What a batch's rows say of each page, the built program run on pages of a local server: what the
// page answered (its status, final address and title), a failure for an error status, and the
// thumbnail's hash, by which pages group by look.
#include "rules/look_groups.h"
#include "tests/gui/batch_support.h"
#include "tests/gui/gui_support.h"
#include "tests/support/python_json.h"
#include "tests/unit/direct_phash.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

namespace snapvane::test {
namespace {

namespace fs = std::filesystem;

// A page of blocks of colour, as many light as dark, with a title of its own.
std::string TitledPage(const std::string& title, const std::string& colour) {
    std::string page = BlockPage(
        {{0, 0, 320, 240, colour}, {320, 240, 320, 240, colour}, {0, 240, 160, 240, "#202020"}});
    page.replace(page.find("<head>"), 6, "<head><title>" + title + "</title>");
    return page;
}

// Whether a hash as the report writes it is the hash of the thumbnail whose BMP is at path: 16
// hexadecimal digits, each bit as the thumbnail's blocks have it.
void ExpectHashOf(const std::string& text, const std::string& path) {
    ASSERT_EQ(text.size(), 16u) << text;
    const std::uint64_t hash = std::stoull(text, nullptr, 16);
    const HashCheck check = CheckBlockHash(hash, ReadBmp(path));
    EXPECT_EQ(check.wrong, 0) << text << " of " << path;
    EXPECT_GE(check.clear, 32) << path;
}

TEST(BatchRowsTest, EachRowSaysWhatItsPageAnswered) {
    LocalServer server({{"/a.html", TitledPage("Alpha", "#3060c0")}});
    server.Respond("/old", [&](const std::string&) {
        return HttpResponse(
            "HTTP/1.1 301 Moved Permanently\r\nLocation: " + server.Url("/a.html") + "\r\n", "");
    });
    server.Respond("/missing", [](const std::string&) {
        return HttpResponse("HTTP/1.1 404 Not Found\r\n", TitledPage("Nothing here", "#c03020"));
    });
    server.Respond("/broken", [](const std::string&) {
        return HttpResponse("HTTP/1.1 500 Internal Server Error\r\n",
                            TitledPage("Broken", "#30a040"));
    });
    const std::string file = FileUrl(TestFile("pages/colours.html"));
    const std::string data =
        "data:text/html,<title>Inline</title><body style=\"margin:0;display:flex;"
        "height:100vh\"><div style=\"flex:1;background:rgb(192,48,32)\"></div>"
        "<div style=\"flex:1;background:rgb(240,240,240)\"></div>";
    const std::string refused = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/";
    const std::vector<std::string> list = {server.Url("/a.html"),
                                           server.Url("/old"),
                                           server.Url("/missing"),
                                           server.Url("/broken"),
                                           file,
                                           data,
                                           refused};
    TempDir folder;
    std::vector<std::string> args = {"--batch", "-j", "2", "-o", "out", "--report", "report.csv"};
    args.insert(args.end(), list.begin(), list.end());
    const Outcome run = RunSnapvane(args, folder.Path());
    EXPECT_EQ(run.status, 1) << run.err;
    const auto rows = ReportRows(ReadText(folder / "report.csv"));
    ASSERT_EQ(rows.size(), list.size()) << ReadText(folder / "report.csv");

    const struct {
        std::string status, error, http_status, final_url, title;
    } expected[] = {
        {"ok", "", "200", server.Url("/a.html"), "Alpha"},
        {"ok", "", "200", server.Url("/a.html"), "Alpha"},
        {"failed", "HTTP 404 Not Found", "404", server.Url("/missing"), "Nothing here"},
        {"failed", "HTTP 500 Internal Server Error", "500", server.Url("/broken"), "Broken"},
        {"ok", "", "", file, "Colours"},
        {"ok", "", "", data, "Inline"},
        {"failed", "", "", "", ""},
    };
    for (std::size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(list[i]);
        const auto& row = rows[i];
        EXPECT_EQ(row.at("url"), list[i]);
        EXPECT_EQ(row.at("status"), expected[i].status);
        EXPECT_EQ(row.at("http_status"), expected[i].http_status);
        EXPECT_EQ(row.at("final_url"), expected[i].final_url);
        EXPECT_EQ(row.at("title"), expected[i].title);
        if (i + 1 == list.size()) {
            // Refused before there was a document: today's error, no files, nothing answered.
            EXPECT_NE(row.at("error").find("Connection refused"), std::string::npos)
                << row.at("error");
            EXPECT_EQ(row.at("bmp_file"), "");
            EXPECT_EQ(row.at("phash"), "");
            continue;
        }
        EXPECT_EQ(row.at("error"), expected[i].error);
        // The page as people see it, failed or not: its files are written and its hash is theirs.
        ASSERT_TRUE(fs::exists(folder / row.at("bmp_file"))) << row.at("bmp_file");
        EXPECT_EQ(row.at("bmp_bytes"), std::to_string(fs::file_size(folder / row.at("bmp_file"))));
        EXPECT_EQ(row.at("jpeg_bytes"),
                  std::to_string(fs::file_size(folder / row.at("jpeg_file"))));
        ExpectHashOf(row.at("phash"), folder / row.at("bmp_file"));
        EXPECT_NE(row.at("settings"), "");
    }
    // The address redirected is the page it went to.
    EXPECT_EQ(rows[1].at("phash"), rows[0].at("phash"));

    // Statuses accepted are done; the exit status counts the others as failures.
    const std::vector<std::string> answered(list.begin(), list.end() - 1);
    const struct {
        std::string accepted;
        int exit_status;
        std::vector<std::string> statuses;
    } accepting[] = {
        {"404", 1, {"ok", "ok", "ok", "failed", "ok", "ok"}},
        {"400-599", 0, {"ok", "ok", "ok", "ok", "ok", "ok"}},
    };
    for (const auto& c : accepting) {
        SCOPED_TRACE(c.accepted);
        std::vector<std::string> accept_args = {"--batch", "-o", "out", "--accept-status",
                                                c.accepted};
        accept_args.insert(accept_args.end(), answered.begin(), answered.end());
        const Outcome accepted = RunSnapvane(accept_args, folder.Path());
        EXPECT_EQ(accepted.status, c.exit_status) << accepted.err;
        const auto accepted_rows = ReportRows(accepted.out);
        ASSERT_EQ(accepted_rows.size(), answered.size()) << accepted.out;
        for (std::size_t i = 0; i < answered.size(); ++i) {
            EXPECT_EQ(accepted_rows[i].at("status"), c.statuses[i]) << answered[i];
            EXPECT_EQ(accepted_rows[i].at("http_status"), rows[i].at("http_status"));
        }
    }
}

// Five kinds of page, as a list of hosts brings them, each in four variants that differ as such
// pages do: another name, heading, text or caption.
std::string LookPage(int look, int variant) {
    const auto pick = [variant](std::initializer_list<const char*> texts) {
        return std::string(texts.begin()[variant]);
    };
    switch (look) {
    case 0: { // a parked domain
        const std::string name = pick(
            {"example-shop.com", "bestdeals4u.net", "my-travel-blog.org", "cheap-flights.info"});
        return "<!DOCTYPE html><html><head><title>" + name +
               "</title></head><body "
               "style=\"margin:0;font-family:sans-serif;color:#fff;height:100vh;"
               "background:linear-gradient(#2b5876,#4e4376)\"><div style=\"padding-top:150px;"
               "text-align:center\"><h1 style=\"font-size:44px;margin:0\">" +
               name +
               "</h1><p>This domain may be for sale. Inquire now.</p><a "
               "style=\"display:inline-block;"
               "padding:12px 30px;background:#f5a623;color:#000\">Buy this domain</a></div></body>"
               "</html>";
    }
    case 1: { // a web server's default page
        const std::string name = pick({"nginx", "nginx/1.22.1", "web server", "nginx on host-3"});
        return "<!DOCTYPE html><html><head><title>Welcome to " + name +
               "!</title></head><body style=\"width:35em;margin:0 auto;font-family:sans-serif\">"
               "<h1>Welcome to " +
               name + "!</h1><p>If you see this page, the " + name +
               " web server is successfully installed and working. Further configuration is "
               "required.</p><p>For online documentation and support please refer to the "
               "documentation.</p><p><em>Thank you for using " +
               name + ".</em></p></body></html>";
    }
    case 2: { // a login page
        const std::string name = pick({"Acme Portal", "Intranet", "Helpdesk", "Mail"});
        return "<!DOCTYPE html><html><head><title>" + name +
               "</title></head><body style=\"margin:0;background:#1d2b3a;font-family:sans-serif\">"
               "<div style=\"width:300px;margin:90px auto 0;background:#fff;border-radius:8px;"
               "padding:30px\"><h2 style=\"margin:0 0 20px\">" +
               name +
               "</h2><input style=\"display:block;width:280px;margin-bottom:12px\" "
               "placeholder=\"User name\"><input style=\"display:block;width:280px;"
               "margin-bottom:20px\" type=\"password\"><button style=\"width:298px;padding:10px;"
               "background:#2d7ff9;color:#fff;border:0\">Sign in</button></div></body></html>";
    }
    case 3: { // an article
        const std::string title = pick({"Lorem", "Fox", "Garden", "Release"});
        // Other words, as much of them as a front page shows of each article.
        std::string text;
        while (text.size() < 560)
            text += pick({"Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod "
                          "tempor incididunt ut labore et dolore magna aliqua. ",
                          "The quick brown fox jumps over the lazy dog while the cat watches "
                          "from the window sill and yawns. ",
                          "Notes from the garden: tomatoes are ripening, the beans climb the "
                          "fence and the roses need pruning soon. ",
                          "Release notes: fixed a crash on start, improved the speed of search "
                          "and updated the translations. "});
        text.resize(560);
        return "<!DOCTYPE html><html><head><title>" + title +
               "</title></head><body style=\"margin:0;font-family:serif;background:#fafafa\">"
               "<div style=\"background:#c0392b;height:60px;color:#fff;font:bold 28px sans-serif;"
               "padding:14px 20px;box-sizing:border-box\">A blog</div><div style=\"display:flex\">"
               "<div style=\"width:430px;padding:10px 20px\"><h2>" +
               title + "</h2><p>" + text +
               "</p></div><div style=\"width:170px;background:#eee;height:420px;padding:10px\">"
               "Archive<br>Tags<br>About</div></div></body></html>";
    }
    default: { // photographs
        const std::string caption = pick({"Holiday", "Family", "Work", "Friends"});
        std::string tiles;
        for (int i = 0; i < 12; ++i)
            tiles += "<div style=\"width:140px;height:110px;margin:8px;display:inline-block;"
                     "background:hsl(" +
                     std::to_string(i * 47 % 360) + ",60%,55%)\"></div>";
        return "<!DOCTYPE html><html><head><title>" + caption +
               "</title></head><body style=\"margin:0;background:#222;color:#ddd;"
               "font-family:sans-serif\"><h2 style=\"margin:10px 16px\">" +
               caption + " photos</h2><div style=\"padding:0 8px\">" + tiles +
               "</div></body></html>";
    }
    }
}

// Pages of one look are grouped together, and pages of other looks apart, from their rows' hashes
// alone: twenty pages, five looks of four variants each, listed one of each look after the other.
TEST(BatchRowsTest, PagesGroupByLook) {
    constexpr int kLooks = 5, kVariants = 4;
    const auto path = [](int look, int variant) {
        char text[32];
        std::snprintf(text, sizeof text, "/%d-%d.html", look, variant);
        return std::string(text);
    };
    std::map<std::string, std::string> pages;
    std::vector<std::string> paths;
    for (int variant = 0; variant < kVariants; ++variant)
        for (int look = 0; look < kLooks; ++look) {
            pages[path(look, variant)] = LookPage(look, variant);
            paths.push_back(path(look, variant));
        }
    LocalServer server(pages);
    std::string list;
    for (const std::string& page : paths)
        list += server.Url(page) + "\n";
    TempDir folder;
    const Outcome run =
        RunSnapvane({"--batch", "-j", "4", "-o", "out", "-i", "-"}, folder.Path(), list);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto rows = ReportRows(run.out);
    ASSERT_EQ(rows.size(), std::size_t{kLooks * kVariants});
    std::vector<std::optional<std::uint64_t>> hashes;
    for (const auto& row : rows)
        hashes.push_back(std::stoull(row.at("phash"), nullptr, 16));
    // The first five pages start the five groups, in their order.
    std::vector<std::optional<std::size_t>> looks;
    for (std::size_t page = 0; page < rows.size(); ++page)
        looks.push_back(page % kLooks);
    EXPECT_EQ(LookGroups(hashes), looks) << run.out;
}

// The JSON Lines of a run hold the report's rows, line for line and column for column, typed: whole
// numbers as integers, figures as floats, texts as the report's cells without its mark against
// formulas, and null where the report has nothing (an infinite PSNR aside, which a JSON number
// cannot hold). Written to standard output, they take the report's place there.
TEST(BatchRowsTest, JsonLinesAreTheReportsRowsTyped) {
    LocalServer server({{"/a.html", TitledPage("=1+2 caf\u00e9", "#3060c0")}});
    server.Respond("/missing", [](const std::string&) {
        return HttpResponse("HTTP/1.1 404 Not Found\r\n", TitledPage("Nothing here", "#c03020"));
    });
    const std::vector<std::string> list = {server.Url("/a.html"), server.Url("/missing"),
                                           "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/",
                                           FileUrl(TestFile("pages/colours.html")),
                                           server.Url("/a.html")};
    TempDir folder;
    std::string lines;
    for (const std::string& address : list)
        lines += address + "\n";
    const Outcome run =
        RunSnapvane({"--batch", "-o", "out", "--report", "r.csv", "--jsonl", "r.jsonl", "-i", "-"},
                    folder.Path(), lines);
    EXPECT_EQ(run.status, 1) << run.err;
    const auto csv = CsvRows(ReadText(folder / "r.csv"));
    const auto json = ReadJsonLinesWithPython(folder / "r.jsonl");
    ASSERT_EQ(csv.size(), list.size() + 1);
    ASSERT_EQ(json.size(), list.size()) << ReadText(folder / "r.jsonl");
    for (std::size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(list[i]);
        const std::vector<std::string>& cells = csv[i + 1];
        ASSERT_EQ(json[i].size(), csv[0].size());
        for (std::size_t c = 0; c < cells.size(); ++c) {
            const auto& [key, type, value] = json[i][c];
            SCOPED_TRACE(key);
            EXPECT_EQ(key, csv[0][c]);
            const std::string& cell = cells[c];
            if (cell.empty() || cell == "inf") {
                EXPECT_EQ(type, "NoneType");
            } else if (type == "int") {
                EXPECT_EQ(value, cell);
            } else if (type == "float") {
                EXPECT_NEAR(std::stod(value), std::stod(cell), 1e-9);
            } else {
                EXPECT_EQ(type, "str");
                EXPECT_EQ(cell, cell.starts_with('\'') ? "'" + value : value);
            }
        }
    }
    // Not a restatement of the report: the types are those of the values.
    EXPECT_EQ(json[0][3], (JsonMember{"bmp_bytes", "int", "32454"}));
    EXPECT_EQ(json[0][8].type, "float");
    EXPECT_EQ(json[0][15], (JsonMember{"title", "str", "=1+2 caf\u00e9"}));
    EXPECT_EQ(json[1][9], (JsonMember{"error", "str", "HTTP 404 Not Found"}));
    EXPECT_EQ(json[2][2].type, "NoneType");

    const Outcome to_output =
        RunSnapvane({"--batch", "-o", "out2", "--jsonl", "-", list[0]}, folder.Path());
    EXPECT_EQ(to_output.status, 0) << to_output.err;
    WriteText(folder / "out.jsonl", to_output.out);
    const auto streamed = ReadJsonLinesWithPython(folder / "out.jsonl");
    ASSERT_EQ(streamed.size(), 1u) << to_output.out;
    EXPECT_EQ(streamed[0][0].value, list[0]);
}

// A run whose rows went to JSON Lines alone resumes from them: the pages whose rows hold are kept,
// the others done again, and the JSON Lines hold every line once, in the list's order.
TEST(BatchRowsTest, ARunResumesFromItsJsonLines) {
    LocalServer server({{"/a.html", TitledPage("A", "#3060c0")},
                        {"/b.html", TitledPage("B", "#c03020")},
                        {"/c.html", TitledPage("C", "#30a040")}});
    const std::vector<std::string> list = {server.Url("/a.html"), server.Url("/b.html"),
                                           server.Url("/c.html")};
    TempDir folder;
    std::vector<std::string> args = {"--batch", "-o", "out", "--jsonl", "-"};
    args.insert(args.end(), list.begin(), list.end());
    const Outcome first = RunSnapvane(args, folder.Path());
    ASSERT_EQ(first.status, 0) << first.err;
    WriteText(folder / "rows.jsonl", first.out);
    fs::remove(folder / "out/127.0.0.1_b.html.bmp");
    // Standard output holds no earlier rows to read; the file does.
    args[4] = "rows.jsonl";
    args.push_back("--resume");
    const Outcome again = RunSnapvane(args, folder.Path());
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.err.find("1/1 ok " + list[1]), std::string::npos) << again.err;
    const auto rows = ReadJsonLinesWithPython(folder / "rows.jsonl");
    ASSERT_EQ(rows.size(), list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(rows[i][0].value, list[i]);
        EXPECT_EQ(rows[i][1].value, "ok");
    }
    EXPECT_TRUE(fs::exists(folder / "out/127.0.0.1_b.html.bmp"));
    // With the report on standard output, it writes the CSV there, rows of the first run included.
    EXPECT_EQ(CsvRows(again.out).size(), list.size() + 1) << again.out;
}

// Shards that wrote JSON Lines join into one report of the list, as CSV and as JSON Lines.
TEST(BatchRowsTest, JsonLinesShardsJoin) {
    LocalServer server({{"/a.html", TitledPage("A", "#3060c0")},
                        {"/b.html", TitledPage("B", "#c03020")},
                        {"/c.html", TitledPage("C", "#30a040")},
                        {"/d.html", TitledPage("D", "#202020")}});
    std::vector<std::string> list;
    for (const char* page : {"/a.html", "/b.html", "/c.html", "/d.html"})
        list.push_back(server.Url(page));
    TempDir folder;
    std::string lines;
    for (const std::string& address : list)
        lines += address + "\n";
    WriteText(folder / "list.txt", lines);
    for (const char* shard : {"1/2", "2/2"}) {
        const Outcome run = RunSnapvane({"--batch", "-i", "list.txt", "-o", "out", "--shard", shard,
                                         "--jsonl", std::string("shard-") + shard[0] + ".jsonl"},
                                        folder.Path());
        ASSERT_EQ(run.status, 0) << run.err;
    }
    const Outcome join = RunSnapvane({"--join", "-i", "list.txt", "--report", "all.csv", "--jsonl",
                                      "all.jsonl", "shard-1.jsonl", "shard-2.jsonl"},
                                     folder.Path());
    ASSERT_EQ(join.status, 0) << join.err;
    const auto csv = ReportRows(ReadText(folder / "all.csv"));
    const auto json = ReadJsonLinesWithPython(folder / "all.jsonl");
    ASSERT_EQ(csv.size(), list.size());
    ASSERT_EQ(json.size(), list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(csv[i].at("url"), list[i]);
        EXPECT_EQ(json[i][0].value, list[i]);
        EXPECT_EQ(csv[i].at("title"), std::string(1, "ABCD"[i]));
    }
}

} // namespace
} // namespace snapvane::test
