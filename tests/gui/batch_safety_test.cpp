// What a list or a page can turn against the person running the batch: the built program run on
// hostile lists and pages, with no display of its own.
#include "tests/gui/batch_support.h"
#include "tests/gui/gui_support.h"
#include "tests/support/local_server.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace snapvane::test {
namespace {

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
TEST(BatchSafetyTest, WhatAListHoldsIsShownAsText) {
    LocalServer server({{"/a.html", BlockPage({{0, 0, 640, 480, "#30a040"}})}});
    TempDir folder;
    const std::vector<std::pair<std::string, std::string>> lines = {
        {server.Url("/a.html\x1b]0;owned\a"), server.Url("/a.html\\x1b]0;owned\\x07")},
        {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
        {"=HYPERLINK(\"http://x\",\"y\")", "'=HYPERLINK(\"http://x\",\"y\")"},
        {"+1+2", "'+1+2"},
        {"-1-2", "'-1-2"},
        {"@SUM(1)", "'@SUM(1)"},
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

} // namespace
} // namespace snapvane::test
