#include "files/output_clash.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>

namespace snapvane {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::WriteText;

// A list, the report and a page's files, each the same file as another in one way or another.
TEST(OutputClash, AFileTheRunReadsOrKeepsIsNeverOneItWritesOrRemoves) {
    TempDir folder;
    const std::string out = folder / "out";
    fs::create_directories(out);
    WriteText(folder / "list.txt", "http://a/\n");
    WriteText(out + "/old.jpg", "a picture");
    fs::create_symlink(folder / "list.txt", folder / "link.txt");
    fs::create_hard_link(folder / "list.txt", folder / "hard.txt");
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    const std::vector<WrittenFile> written = {{out + "/a.bmp", "the BMP of http://a/"},
                                              {out + "/a.jpg", "the JPEG of http://a/"},
                                              {out + "/old.jpg", "the JPEG of http://old/"}};
    const std::vector<GivenFile> list = {{"--input", folder / "list.txt"}};
    const std::string over_list = "the run would write over it";
    struct Case {
        std::vector<GivenFile> lists;
        std::string report;
        bool resume;
        std::string message; // a part of it; "" for none
    };
    const Case cases[] = {
        {list, folder / "list.txt", false,
         "--report '" + folder / "list.txt" + "' is the list that --input '" + folder / "list.txt" +
             "' reads: " + over_list},
        {list, folder / "out/../list.txt", false, over_list},
        {list, folder / "./link.txt", false, over_list},
        {list, folder / "hard.txt", false, over_list},
        {{{"-i", "-"}}, "-", false, ""},
        // A special file is written into, not over: a terminal (here a FIFO) read and written.
        {{{"-i", folder / "fifo"}}, folder / "fifo", false, ""},
        {list, "-", false, ""},
        {list, folder / "report.csv", false, ""},
        {list, out + "//a.jpg", false,
         "--report '" + out + "//a.jpg' is the file '" + out +
             "/a.jpg' that the run writes, the JPEG of http://a/"},
        {{{"-i", out + "/old.jpg"}},
         "-",
         false,
         "-i '" + out + "/old.jpg' is the file '" + out +
             "/old.jpg' that the run writes, the JPEG of http://old/"},
        {list, out + "/.snapvane-a1B2c3", true,
         "--report '" + out +
             "/.snapvane-a1B2c3' has the name of a temporary file in the output "
             "folder '" +
             out + "', which --resume removes"},
        {list, out + "/.snapvane-a1B2c3", false, ""},
        {list, out + "/.snapvane-a1B2c", true, ""},
    };
    // The contact sheet is an output too.
    EXPECT_NE(
        OutputClash(list, {{"--report", "-"}, {"--html", folder / "list.txt"}}, written, out, false)
            .find("--html '" + folder / "list.txt" + "' is the list that --input"),
        std::string::npos);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        const std::string message =
            OutputClash(c.lists, {{"--report", c.report}, {"--html", ""}}, written, out, c.resume);
        if (c.message.empty()) {
            EXPECT_EQ(message, "");
        } else {
            EXPECT_NE(message.find(c.message), std::string::npos) << message;
        }
    }
}

} // namespace
} // namespace snapvane
