// What a list or a page can turn against the person running the batch: the built program run on
// hostile lists and pages, with no display of its own.
#include "tests/gui/batch_support.h"
#include "tests/gui/gui_support.h"
#include "tests/support/local_server.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace snapvane::test {
namespace {

namespace fs = std::filesystem;

// An environment variable set (or, without a value, unset) for the programs started meanwhile.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedVariable() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

std::vector<std::string> DisplayFolders(const std::string& folder) {
    std::vector<std::string> found;
    for (const std::string& name : FileNames(folder))
        if (name.starts_with("snapvane-display-")) found.push_back(name);
    return found;
}

// The first byte of text that a terminal or a spreadsheet could take as a control (C0 but the line
// ends, DEL), or npos.
std::size_t FirstControl(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte < 0x20 && byte != '\n') || byte == 0x7F) return i;
    }
    return std::string::npos;
}

// Escape sequences and formulas in a list reach neither the terminal nor a spreadsheet as such, and
// a resume still finds every row it wrote, the files of an output folder named like a formula too.
// A formula has no scheme: it is taken as an https:// address, which no spreadsheet reads as one.
TEST(BatchSafetyTest, WhatAListHoldsIsShownAsText) {
    LocalServer server({{"/a.html", BlockPage({{0, 0, 640, 480, "#30a040"}})}});
    // A proxy that is not there takes the https:// addresses, so that no name is looked up.
    const ScopedVariable no_network("https_proxy",
                                    "http://127.0.0.1:" + std::to_string(ClosedPort()));
    TempDir folder;
    const std::vector<std::pair<std::string, std::string>> lines = {
        {server.Url("/a.html\x1b]0;owned\a"), server.Url("/a.html\\x1b]0;owned\\x07")},
        {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
        {"=HYPERLINK(\"http://x\",\"y\")", "https://=HYPERLINK(\"http://x\",\"y\")"},
        {"+1+2", "https://+1+2"},
        {"-1-2", "https://-1-2"},
        {"@SUM(1)", "https://@SUM(1)"},
        {server.Url("/a.html"), server.Url("/a.html")},
    };
    std::string list;
    for (const auto& line : lines)
        list += line.first + "\n";
    WriteText(folder / "list.txt", list);
    const std::vector<std::string> args = {"--batch",  "-j",          "1",  "-i",    "list.txt",
                                           "--report", "=report.csv", "-o", "=shots"};
    const Outcome first = RunSnapvane(args, folder.Path());
    EXPECT_EQ(first.status, 1) << first.err;
    EXPECT_EQ(FirstControl(first.err), std::string::npos) << first.err;
    const std::string report = ReadText(folder / "=report.csv");
    EXPECT_EQ(FirstControl(report), std::string::npos) << report;
    const auto rows = CsvRows(report);
    ASSERT_EQ(rows.size(), lines.size() + 1) << report;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(rows[i + 1][0], lines[i].second);
        EXPECT_NE(first.err.find(lines[i].second.substr(lines[i].second.starts_with('\'') ? 1 : 0)),
                  std::string::npos)
            << lines[i].second;
    }
    EXPECT_EQ(rows.back()[1], "ok");
    EXPECT_EQ(rows.back()[2], "'=shots/127.0.0.1_a.html.bmp");

    // The page done is kept, the failed ones are tried again, and the report comes out the same.
    std::vector<std::string> resume = args;
    resume.push_back("--resume");
    const Outcome second = RunSnapvane(resume, folder.Path());
    EXPECT_EQ(second.status, 1) << second.err;
    EXPECT_EQ(second.err.find(" ok "), std::string::npos) << second.err;
    EXPECT_NE(second.err.find("6/6 failed"), std::string::npos) << second.err;
    EXPECT_EQ(ReadText(folder / "=report.csv"), report);
}

// A list is never written over: a report that is the list, however it is spelt, is bad usage,
// and the list stays as it was; so is a report that is a page's file. A list that cannot be read
// is named on standard error as text.
TEST(BatchSafetyTest, TheRunNeverWritesOverWhatItReads) {
    TempDir folder;
    const std::string list = "data:text/html,<p>a\n";
    WriteText(folder / "list.txt", list);
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"-i", "list.txt", "--report", "list.txt"},
         "snapvane: --report 'list.txt' is the list that --input 'list.txt' reads: the run would "
         "write over it\n"},
        {{"-i", "list.txt", "--report", "./out/../list.txt"},
         "snapvane: --report './out/../list.txt' is the list that --input 'list.txt' reads: the "
         "run would write over it\n"},
        {{"-i", "\x1b]0;owned\a"},
         "snapvane: --input: cannot read '\\x1b]0;owned\\x07': No such file or directory\n"},
    };
    for (const auto& [options, message] : cases) {
        std::vector<std::string> args = {"--batch", "-o", "out"};
        args.insert(args.end(), options.begin(), options.end());
        const Outcome run = RunSnapvane(args, folder.Path());
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, message);
        EXPECT_EQ(ReadText(folder / "list.txt"), list);
        EXPECT_EQ(FileNames(folder.Path()), std::vector<std::string>{"list.txt"});
    }
}

// --timeout bounds a page from its request to its picture: a page that never comes to rest fails
// at the timeout rather than wait for a rest limit beyond it, and so does a page whose load and
// delay together outlast it (the load held back 800 ms, the delay 14.5 s, the timeout 15 s: the
// load itself completes well within it, even on a busy machine).
TEST(BatchSafetyTest, TheTimeoutBoundsTheWholePage) {
    const std::string carousel =
        "<!DOCTYPE html><body><div id=m>0</div><script>let i = 0; setInterval(() => {"
        "document.getElementById('m').textContent = ++i;}, 50);</script>";
    LocalServer server(
        {{"/carousel.html", carousel}, {"/slow.html", BlockPage({{0, 0, 640, 480, "#30a040"}})}},
        {{"/slow.html", 800}});
    TempDir folder;
    const Outcome never_rests =
        RunSnapvane({"--batch", "-o", "out", "--timeout", "10", "--rest-limit", "600000",
                     server.Url("/carousel.html")},
                    folder.Path());
    EXPECT_EQ(never_rests.status, 1) << never_rests.err;
    auto rows = CsvRows(never_rests.out);
    ASSERT_EQ(rows.size(), 2u) << never_rests.out << never_rests.err;
    EXPECT_EQ(rows[1][9], "The page did not come to rest within 10 s of its request");

    const Outcome late = RunSnapvane({"--batch", "-o", "out", "--timeout", "15", "--delay", "14500",
                                      "--capture-at", "load", server.Url("/slow.html")},
                                     folder.Path());
    EXPECT_EQ(late.status, 1) << late.err;
    rows = CsvRows(late.out);
    ASSERT_EQ(rows.size(), 2u) << late.out << late.err;
    EXPECT_EQ(rows[1][9], "The page's --delay was not over within 15 s of its request");
    EXPECT_EQ(FileNames(folder / "out"), std::vector<std::string>{});
}

// A run that starts while another has made its X server folder but not yet locked it leaves that
// folder alone (it is no left-over of a run that died): the other run goes on and succeeds.
TEST(BatchSafetyTest, ARunStartingWhileAnotherLocksItsFolderLeavesItAlone) {
    TempDir folder;
    const std::string runtime = folder / "run";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    fs::create_directories(folder / "second");
    ScopedVariable runtime_variable("XDG_RUNTIME_DIR", runtime);
    const std::string page = "data:text/html,<body style='background:%2330a040'>";
    const std::string held = folder / "held", release = folder / "release";
    bool second_ran = false;
    Outcome second;
    Outcome first;
    {
        // The first run is held at the moment it locks its folder's lock file.
        ScopedVariable preload("LD_PRELOAD", SNAPVANE_HELD_LOCK);
        ScopedVariable held_variable("SNAPVANE_TEST_HELD", held);
        ScopedVariable release_variable("SNAPVANE_TEST_RELEASE", release);
        first = RunSnapvane({"--batch", "-o", "out", page}, folder.Path(), "", [&](pid_t) {
            if (second_ran || !fs::exists(held)) return;
            EXPECT_EQ(DisplayFolders(runtime).size(), 1u);
            ScopedVariable no_preload("LD_PRELOAD", std::nullopt);
            second = RunSnapvane({"--batch", "-o", "out", page}, folder / "second");
            second_ran = true;
            WriteText(release, "");
        });
    }
    ASSERT_TRUE(second_ran);
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(CsvRows(first.out).back()[1], "ok") << first.out;
    EXPECT_EQ(DisplayFolders(runtime), std::vector<std::string>{});
}

} // namespace
} // namespace snapvane::test
