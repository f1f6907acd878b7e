// Each page of a batch taken as its recipe says: the command line's options, and what its own
// line of the list gives it.
#include "tests/gui/batch_support.h"
#include "tests/support/local_server.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

namespace snapvane::test {
namespace {

namespace fs = std::filesystem;

// A plain colour, red where the pane is at least 1000 CSS pixels wide, blue where it is narrower.
const std::string kWidthPage =
    "<!DOCTYPE html><style>html,body{margin:0;height:100%;background:#0000ff}"
    "@media (min-width:1000px){html,body{background:#ff0000}}</style>";

// The colour of a BMP's first pixel (its bottom-left corner), as #rrggbb.
std::string CornerOf(const std::string& path) {
    const std::vector<std::uint8_t> bmp = ReadBytes(path);
    if (bmp.size() < 57) return "none";
    return Hex({bmp[56], bmp[55], bmp[54]});
}

// A list's line gives its page its own pane and thumbnail; the next line's page has the command
// line's again.
TEST(BatchRecipeTest, ALineOfTheListGivesItsPageItsOwnOptions) {
    LocalServer server({{"/wide.html", kWidthPage}, {"/narrow.html", kWidthPage}});
    TempDir folder;
    WriteText(folder / "list.jsonl",
              "{\"url\": \"" + server.Url("/wide.html") +
                  "\", \"pane\": \"1280x800\", \"thumb\": \"60x45\", \"quality\": 30}\n"
                  "{\"url\": \"" +
                  server.Url("/narrow.html") + "\"}\n");
    const Outcome run = RunSnapvane({"--batch", "-i", "list.jsonl", "-q", "70", "--report",
                                     "report.csv", "--capture-at", "load"},
                                    folder.Path());
    ASSERT_EQ(run.status, 0) << run.err;
    const auto rows = CsvRows(ReadText(folder / "report.csv"));
    ASSERT_EQ(rows.size(), 3u);
    // 60 × 45 pixels of three bytes, rows of 180 bytes, after the 54 bytes of the headers.
    EXPECT_EQ(rows[1][3], "8154");
    EXPECT_EQ(fs::file_size(folder / "127.0.0.1_wide.html.bmp"), 8154u);
    EXPECT_EQ(CornerOf(folder / "127.0.0.1_wide.html.bmp"), "#ff0000");
    EXPECT_EQ(rows[1][11], "30");
    EXPECT_EQ(rows[1][12], "quality=30 grayscale=no progressive=no pane=1280x800 thumb=60x45 "
                           "capture-at=load delay=0");
    EXPECT_EQ(rows[2][3], "32454");
    EXPECT_EQ(CornerOf(folder / "127.0.0.1_narrow.html.bmp"), "#0000ff");
    EXPECT_EQ(rows[2][11], "70");
    EXPECT_EQ(rows[2][12], "quality=70 grayscale=no progressive=no pane=640x480 thumb=120x90 "
                           "capture-at=load delay=0");
}

// A bad line is bad usage before any page loads: nothing is asked of the server, nothing written.
TEST(BatchRecipeTest, ABadLineStopsTheRunBeforeAnyPage) {
    LocalServer server({{"/a.html", kWidthPage}});
    TempDir folder;
    WriteText(folder / "list.txt", server.Url("/a.html") + "\n{\"url\": \"" +
                                       server.Url("/a.html") + "?2\", \"pane\": \"huge\"}\n");
    const Outcome run =
        RunSnapvane({"--batch", "-i", "list.txt", "-o", "out", "--report", "r.csv"}, folder.Path());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "snapvane: --input: 'list.txt': line 2: \"pane\": expected a size WxH, "
                       "such as 640x480, each side 1 to 8192, not 'huge'\n");
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_EQ(FileNames(folder.Path()), std::vector<std::string>{"list.txt"});
}

// A page to show what each option does: a white background (black when the page is to be dark),
// an orange banner at the top left, a grey block that turns blue for scripts told of two device
// pixels a CSS pixel, a cyan box far below the pane, and a document 2000 pixels tall.
const std::string kOptionsPage =
    "<!DOCTYPE html><style>html,body{margin:0;background:#ffffff}"
    "@media (prefers-color-scheme: dark){html,body{background:#000000}}"
    ".banner{position:absolute;left:0;top:0;width:100px;height:100px;background:#ff8000}"
    "#ratio{position:absolute;left:400px;top:300px;width:100px;height:100px;background:#808080}"
    "#box{position:absolute;left:200px;top:1000px;width:200px;height:100px;background:#00ffff}"
    "</style><div class=\"banner\"></div><div id=\"ratio\"></div><div id=\"box\"></div>"
    "<div style=\"height:2000px\"></div><script>if (devicePixelRatio >= 2) "
    "document.getElementById('ratio').style.background = '#0000ff';</script>";

// The colour of the pixel at x, y of a BMP (rows bottom-up), as #rrggbb.
std::string PixelOf(const std::vector<std::uint8_t>& bmp, int x, int y) {
    if (bmp.size() < 54) return "none";
    const int width = bmp[18] | bmp[19] << 8, height = bmp[22] | bmp[23] << 8;
    const std::size_t row = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    const std::size_t at = 54 + (height - 1 - y) * row + static_cast<std::size_t>(x) * 3;
    if (x >= width || y >= height || at + 2 >= bmp.size()) return "none";
    return Hex({bmp[at + 2], bmp[at + 1], bmp[at]});
}

std::string SizeOf(const std::vector<std::uint8_t>& bmp) {
    if (bmp.size() < 54) return "none";
    return std::to_string(bmp[18] | bmp[19] << 8) + "x" + std::to_string(bmp[22] | bmp[23] << 8);
}

// What a page of the run showed: its row, its BMP, and the head of its request.
struct Shown {
    std::vector<std::string> row;
    std::vector<std::uint8_t> bmp;
    std::string request;
};

// Each option on a page of its own line, and the same page at another address on the next line,
// in the same pane (one job, and a memory bound that leaves no room for a pane made ahead): what
// the option does shows on the first, and nothing of it on the second.
TEST(BatchRecipeTest, EachOptionShapesItsPageAndNoOther) {
    TempDir folder;
    WriteText(folder / "cookies.txt",
              "# Netscape HTTP Cookie File\n127.0.0.1\tFALSE\t/\tFALSE\t0\tsession\tc00kie\n");
    const struct {
        const char* name;
        std::string options; // members of the first line's object
        std::function<void(const Shown& with, const Shown& without)> check;
    } cases[] = {
        {"--hide", "\"hide\": \".banner\"",
         [](const Shown& with, const Shown& without) {
             EXPECT_EQ(PixelOf(with.bmp, 50, 50), "#ffffff");
             EXPECT_EQ(PixelOf(without.bmp, 50, 50), "#ff8000");
         }},
        {"--style", "\"style\": \"html, body { background: #00ff00 !important }\"",
         [](const Shown& with, const Shown& without) {
             EXPECT_EQ(PixelOf(with.bmp, 300, 50), "#00ff00");
             EXPECT_EQ(PixelOf(without.bmp, 300, 50), "#ffffff");
         }},
        {"--javascript", "\"javascript\": \"document.body.style.background = '#ff0000'\"",
         [](const Shown& with, const Shown& without) {
             EXPECT_EQ(PixelOf(with.bmp, 300, 50), "#ff0000");
             EXPECT_EQ(PixelOf(without.bmp, 300, 50), "#ffffff");
         }},
        {"--javascript throwing", "\"javascript\": \"throw new Error('no way in')\"",
         [](const Shown& with, const Shown& without) {
             EXPECT_EQ(with.row.at(1), "failed");
             EXPECT_NE(with.row.at(9).find("no way in"), std::string::npos) << with.row.at(9);
             EXPECT_EQ(without.row.at(1), "ok");
         }},
        {"--color-scheme", "\"color-scheme\": \"dark\"",
         [](const Shown& with, const Shown& without) {
             EXPECT_EQ(PixelOf(with.bmp, 300, 50), "#000000");
             EXPECT_EQ(PixelOf(without.bmp, 300, 50), "#ffffff");
         }},
        {"--scale", "\"scale\": 2",
         [](const Shown& with, const Shown& without) {
             EXPECT_EQ(SizeOf(with.bmp), "640x480");
             EXPECT_EQ(PixelOf(with.bmp, 450, 350), "#0000ff");
             EXPECT_EQ(PixelOf(without.bmp, 450, 350), "#808080");
         }},
        {"--full-page", "\"full-page\": true, \"thumb\": \"64x48\"",
         [](const Shown& with, const Shown& without) {
             EXPECT_EQ(SizeOf(with.bmp), "64x200"); // 64 of 640 pixels: 200 of 2000
             EXPECT_EQ(SizeOf(without.bmp), "640x480");
         }},
        {"--selector", "\"selector\": \"#box\", \"thumb\": \"64x48\"",
         [](const Shown& with, const Shown& without) {
             EXPECT_EQ(SizeOf(with.bmp), "64x32"); // the box's 200 × 100
             EXPECT_EQ(PixelOf(with.bmp, 32, 16), "#00ffff");
             EXPECT_EQ(SizeOf(without.bmp), "640x480");
         }},
        {"--selector without a match", "\"selector\": \"#nowhere\"",
         [](const Shown& with, const Shown& without) {
             EXPECT_EQ(with.row.at(1), "failed");
             EXPECT_EQ(with.row.at(9), "No element matches the --selector '#nowhere'");
             EXPECT_EQ(without.row.at(1), "ok");
         }},
        {"--user-agent", "\"user-agent\": \"SnapvaneTest/1.0\"",
         [](const Shown& with, const Shown& without) {
             EXPECT_NE(with.request.find("\r\nUser-Agent: SnapvaneTest/1.0"), std::string::npos)
                 << with.request;
             EXPECT_EQ(without.request.find("SnapvaneTest"), std::string::npos);
         }},
        {"--header", "\"header\": [\"X-Token: s3cret\", \"Accept-Language: de\"]",
         [](const Shown& with, const Shown& without) {
             EXPECT_NE(with.request.find("\r\nX-Token: s3cret"), std::string::npos) << with.request;
             EXPECT_NE(with.request.find("\r\nAccept-Language: de"), std::string::npos);
             EXPECT_EQ(without.request.find("X-Token"), std::string::npos);
             EXPECT_NE(with.row.at(12).find("header=X-Token,Accept-Language"), std::string::npos);
         }},
        {"--cookies", "\"cookies\": \"cookies.txt\"",
         [](const Shown& with, const Shown& without) {
             EXPECT_NE(with.request.find("\r\nCookie: session=c00kie"), std::string::npos)
                 << with.request;
             EXPECT_EQ(without.request.find("Cookie:"), std::string::npos) << without.request;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LocalServer server({{"/with.html", kOptionsPage}, {"/without.html", kOptionsPage}});
        WriteText(folder / "list.jsonl", "{\"url\": \"" + server.Url("/with.html") + "\", " +
                                             c.options + "}\n{\"url\": \"" +
                                             server.Url("/without.html") + "\"}\n");
        // This process's choice of the engine's render device (graphics_drivers.h) is left out:
        // the batch makes its own, for the dark page.
        std::vector<std::string> args = {"-u", "WEBKIT_WEB_RENDER_DEVICE_FILE", SNAPVANE_BINARY};
        // No room for a second pane: both pages in one.
        args.insert(args.end(),
                    {"--batch", "-i", "list.jsonl", "-j", "1", "--page-memory", "1048576", "-o",
                     "out", "--report", "r.csv", "--thumb", "640x480", "--capture-at", "load"});
        const Outcome run = RunProgram("/usr/bin/env", args, folder.Path());
        const std::string report = ReadText(folder / "r.csv");
        const auto rows = CsvRows(report);
        ASSERT_EQ(rows.size(), 3u) << run.err;
        std::map<std::string, std::string> requests;
        for (const std::string& head : server.Requests())
            requests[head.substr(0, head.find(' ', 4))] = head;
        const auto bmp = [&](const std::vector<std::string>& row) {
            return row.at(2).empty() ? std::vector<std::uint8_t>() : ReadBytes(folder / row[2]);
        };
        const Shown with{rows[1], bmp(rows[1]), requests["GET /with.html"]};
        const Shown without{rows[2], bmp(rows[2]), requests["GET /without.html"]};
        c.check(with, without);
        // Secrets stay out of the report and standard error.
        for (const char* secret : {"s3cret", "c00kie"}) {
            EXPECT_EQ(report.find(secret), std::string::npos) << secret;
            EXPECT_EQ(run.err.find(secret), std::string::npos) << secret;
        }
        fs::remove_all(folder / "out");
    }
}

// A page's headers are for its own server: a redirect to the same server keeps them, and one to
// another server fails the page, before the other server hears anything.
TEST(BatchRecipeTest, HeadersGoToThePagesOwnServerAlone) {
    LocalServer other({{"/p.html", kWidthPage}});
    LocalServer site({{"/p.html", kWidthPage}});
    const auto redirect = [](const std::string& to) {
        return [to](const std::string&) {
            return "HTTP/1.1 302 Found\r\nLocation: " + to +
                   "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        };
    };
    site.Respond("/here", redirect(site.Url("/p.html")));
    site.Respond("/away", redirect(other.Url("/p.html")));
    TempDir folder;
    // A stray "%" in the address is as browsers take it, and the page's server is known all the
    // same.
    const Outcome run = RunSnapvane(
        {"--batch", site.Url("/here"), site.Url("/away"), site.Url("/away?off=100%"), "--header",
         "Authorization: Bearer s3cret", "-j", "1", "--report", "r.csv", "--capture-at", "load"},
        folder.Path());
    EXPECT_EQ(run.status, 1);
    const auto rows = CsvRows(ReadText(folder / "r.csv"));
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1][1], "ok");
    for (const std::size_t away : {2, 3}) {
        EXPECT_EQ(rows[away][1], "failed");
        EXPECT_EQ(rows[away][9], "The page redirects to another server (" + other.Url("/p.html") +
                                     "), which its --header values are not for: give that address");
    }
    EXPECT_TRUE(other.Requests().empty());
    int with_token = 0;
    for (const std::string& head : site.Requests())
        with_token += head.find("\r\nAuthorization: Bearer s3cret") != std::string::npos;
    EXPECT_EQ(with_token, 4) << "/here, the page it sends to, and /away twice";
}

// A proxy given on the command line (or by http_proxy) takes the page's requests: here a server
// of the test's own, which answers them with a page of its own colour. Its password is not shown.
TEST(BatchRecipeTest, AProxyTakesThePagesRequests) {
    LocalServer site({{"/p.html", kWidthPage}});
    const std::string green =
        "<!DOCTYPE html><style>html,body{margin:0;height:100%;background:#00ff00}</style>";
    LocalServer proxy(std::map<std::string, std::string>{{site.Url("/p.html"), green}});
    const std::string address = "http://user:pa55@" + proxy.Url("").substr(7);
    for (const bool from_environment : {false, true}) {
        SCOPED_TRACE(from_environment ? "http_proxy" : "--proxy");
        TempDir folder;
        std::vector<std::string> args = {SNAPVANE_BINARY, "--batch", site.Url("/p.html"),
                                         "--report",      "r.csv",   "--capture-at",
                                         "load"};
        if (!from_environment) args.insert(args.end(), {"--proxy", address});
        args.insert(args.begin(), from_environment ? "http_proxy=" + address : "http_proxy=");
        const Outcome run = RunProgram("/usr/bin/env", args, folder.Path());
        ASSERT_EQ(run.status, 0) << run.err;
        const auto rows = CsvRows(ReadText(folder / "r.csv"));
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(CornerOf(folder / rows[1][2]), "#00ff00");
        // The variable names a proxy for http: addresses alone.
        EXPECT_NE(rows[1][12].find(from_environment ? "proxy=http=http://user:***@127.0.0.1:"
                                                    : "proxy=http://user:***@127.0.0.1:"),
                  std::string::npos)
            << rows[1][12];
        EXPECT_EQ(ReadText(folder / "r.csv").find("pa55"), std::string::npos);
    }
    EXPECT_TRUE(site.Requests().empty());
    ASSERT_EQ(proxy.Requests().size(), 2u);
    EXPECT_TRUE(proxy.Requests()[0].starts_with("GET " + site.Url("/p.html") + " HTTP/1.1"))
        << proxy.Requests()[0];
}

} // namespace
} // namespace snapvane::test
