// Each page of a batch taken as its recipe says: the command line's options, and what its own
// line of the list gives it.
#include "tests/gui/batch_support.h"
#include "tests/support/local_server.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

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

} // namespace
} // namespace snapvane::test
