// A list split into shards: the built program run once a shard, a shard run again on its own, the
// shards' reports joined, and shards that name nothing.
#include "rules/output_names.h"
#include "tests/gui/batch_support.h"
#include "tests/gui/gui_support.h"
#include "tests/support/local_server.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace snapvane::test {
namespace {

namespace fs = std::filesystem;

// Unsets an environment variable for the programs started meanwhile.
class Unset {
public:
    explicit Unset(const char* name) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::unsetenv(name);
    }
    ~Unset() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
    }
    Unset(const Unset&) = delete;
    Unset& operator=(const Unset&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

std::map<std::string, fs::file_time_type> Written(const std::string& folder) {
    std::map<std::string, fs::file_time_type> times;
    for (const std::string& name : FileNames(folder))
        times[name] = fs::last_write_time(folder + "/" + name);
    return times;
}

// Two shards into one folder do every line once between them; a shard run again with --resume
// redoes only its page that is missing, leaving the other shard's files alone; the join gives
// the rows in the list's order, and refuses when a shard's report is missing.
TEST(BatchShardTest, ShardsShareAFolderAndAShardResumesAlone) {
    std::map<std::string, std::string> pages;
    std::vector<std::string> lines;
    const char* colours[] = {"#c03020", "#20a040", "#2050c0", "#a020a0", "#e0a000", "#008080"};
    for (int i = 0; i < 6; ++i)
        pages["/p" + std::to_string(i) + ".html"] = BlockPage({{0, 0, 320, 240, colours[i]}});
    LocalServer server(pages);
    for (int i = 0; i < 6; ++i)
        lines.push_back(server.Url("/p" + std::to_string(i) + ".html"));
    lines.push_back(lines[2]); // an address again: in its shard, reported on both lines
    TempDir folder;
    std::string list;
    for (const std::string& line : lines)
        list += line + "\n";
    WriteText(folder / "list.txt", list);
    auto shard = [&](int k, bool resume) {
        std::vector<std::string> args = {"--batch",
                                         "-i",
                                         "list.txt",
                                         "-o",
                                         "out",
                                         "-j",
                                         "2",
                                         "--capture-at",
                                         "load",
                                         "--shard",
                                         std::to_string(k) + "/2",
                                         "--report",
                                         "r" + std::to_string(k) + ".csv"};
        if (resume) args.push_back("--resume");
        return RunSnapvane(args, folder.Path());
    };
    std::size_t rows = 0;
    std::map<std::string, int> shard_of_row;
    for (int k = 1; k <= 2; ++k) {
        const Outcome run = shard(k, false);
        ASSERT_EQ(run.status, 0) << run.err;
        const auto report = CsvRows(ReadText(folder / ("r" + std::to_string(k) + ".csv")));
        for (std::size_t i = 1; i < report.size(); ++i)
            shard_of_row[report[i][0]] = k;
        rows += report.size() - 1;
    }
    EXPECT_EQ(rows, lines.size());
    EXPECT_EQ(FileNames(folder / "out").size(), 12u);
    ASSERT_EQ(shard_of_row.size(), 6u);
    // A file of the first page lost: its shard again does that page alone.
    const std::string lost_url = lines[0];
    const int lost_shard = shard_of_row[lost_url];
    const std::string lost_report = "r" + std::to_string(lost_shard) + ".csv";
    const auto first_report = CsvRows(ReadText(folder / lost_report));
    std::string lost_file;
    for (const auto& row : first_report)
        if (row[0] == lost_url) lost_file = row[2];
    ASSERT_FALSE(lost_file.empty());
    fs::remove(folder / lost_file);
    const auto before = Written(folder / "out");
    const Outcome again = shard(lost_shard, true);
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.err.find("1/1 ok " + lost_url), std::string::npos) << again.err;
    const auto after = Written(folder / "out");
    ASSERT_EQ(after.size(), 12u);
    // The page's two files are written again, and no other.
    const std::string lost_stem = fs::path(lost_file).stem().string();
    for (const auto& [name, time] : after)
        if (fs::path(name).stem().string() != lost_stem) {
            EXPECT_EQ(time, before.at(name)) << name;
        }

    const Outcome joined = RunSnapvane({"--join", "-i", "list.txt", "--report", "all.csv", "--html",
                                        "all.html", "r2.csv", "r1.csv"},
                                       folder.Path());
    ASSERT_EQ(joined.status, 0) << joined.err;
    // The contact sheet of the whole list: every page's picture.
    const std::string sheet = ReadText(folder / "all.html");
    for (int i = 0; i < 6; ++i)
        EXPECT_NE(sheet.find("out/127.0.0.1_p" + std::to_string(i) + ".html.jpg"),
                  std::string::npos)
            << i;
    const auto all = CsvRows(ReadText(folder / "all.csv"));
    ASSERT_EQ(all.size(), lines.size() + 1);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(all[i + 1][0], lines[i]);
        EXPECT_EQ(all[i + 1][1], "ok");
    }

    const Outcome half =
        RunSnapvane({"--join", "-i", "list.txt", "--report", "half.csv", "r1.csv"}, folder.Path());
    EXPECT_EQ(half.status, 4) << half.err;
    EXPECT_NE(half.err.find("no report has a row for it"), std::string::npos) << half.err;
    EXPECT_FALSE(fs::exists(folder / "half.csv"));
}

// Five shards write into one folder, each page's files named by its address alone: no shard
// writes over another's file, though one address's name is another's hashed name and two
// addresses differ in their port alone. Of those two the first in byte order gets the name and
// the other fails saying so, in whichever shard holds both, as in a whole run of the list in the
// other order, which names every page alike.
TEST(BatchShardTest, FiveShardsIntoOneFolderOverwriteNothing) {
    LocalServer other({{"/c.html", BlockPage({}, "#e0a000")}});
    std::map<std::string, std::string> pages;
    const char* colours[] = {"#c03020", "#20a040", "#2050c0", "#a020a0", "#008080", "#808000"};
    for (int i = 0; i < 4; ++i)
        pages["/p" + std::to_string(i) + ".html"] = BlockPage({}, colours[i]);
    pages["/c.html"] = BlockPage({}, colours[4]);
    LocalServer server(pages);
    // "…/p1.html?x=1" is hashed; an address whose path is that name, "…/p1.html-XXXXXXXX", is not
    // plain.
    const std::string query = server.Url("/p1.html?x=1");
    const std::string look_alike = "/" + StableOutputName(query).substr(std::size("127.0.0.1"));
    server.Respond(look_alike, [&](const std::string&) {
        return HttpResponse("HTTP/1.1 200 OK\r\n", BlockPage({}, colours[5]));
    });
    const std::map<std::string, std::string> colour_of = {
        {server.Url("/p0.html"), colours[0]}, {query, colours[1]},
        {server.Url("/p2.html"), colours[2]}, {server.Url("/p3.html"), colours[3]},
        {server.Url(look_alike), colours[5]}, {server.Url("/c.html"), colours[4]},
        {other.Url("/c.html"), "#e0a000"},
    };
    const std::string owner = std::min(server.Url("/c.html"), other.Url("/c.html"));
    const std::string clashing = std::max(server.Url("/c.html"), other.Url("/c.html"));
    const std::string clash = "Its files would have the name '127.0.0.1_c.html' of " + owner +
                              ", which differs from it in its scheme, port or password alone: give "
                              "it an output folder of its own";
    TempDir folder;
    std::string list, reversed;
    for (const auto& [address, colour] : colour_of) {
        list += address + "\n";
        reversed = address + "\n" + reversed;
    }
    WriteText(folder / "list.txt", list);
    WriteText(folder / "reversed.txt", reversed);
    std::map<std::string, std::map<std::string, std::string>> row_of; // by address
    std::vector<std::string> reports;
    for (int k = 1; k <= 5; ++k) {
        reports.push_back("r" + std::to_string(k) + ".csv");
        const Outcome run =
            RunSnapvane({"--batch", "-i", "list.txt", "-o", "out", "-j", "2", "--capture-at",
                         "load", "--shard", std::to_string(k) + "/5", "--report", reports.back()},
                        folder.Path());
        ASSERT_LE(run.status, 1) << run.err;
        for (auto& row : ReportRows(ReadText(folder / reports.back())))
            row_of[row["url"]] = row;
    }
    ASSERT_EQ(row_of.size(), colour_of.size());
    std::set<std::string> files;
    for (const auto& [address, row] : row_of) {
        SCOPED_TRACE(address);
        if (address == clashing) {
            EXPECT_EQ(row.at("status"), "failed");
            EXPECT_EQ(row.at("error"), clash);
            EXPECT_EQ(row.at("bmp_file"), "");
            continue;
        }
        ASSERT_EQ(row.at("status"), "ok") << row.at("error");
        EXPECT_TRUE(files.insert(row.at("bmp_file")).second) << row.at("bmp_file");
        // Read once every shard is done: what a page's files show is its own page.
        EXPECT_EQ(Hex(MiddleOf(ReadBytes(folder / row.at("bmp_file")))), colour_of.at(address));
    }
    EXPECT_EQ(FileNames(folder / "out").size(), 2 * files.size());

    std::vector<std::string> join = {"--join", "-i", "list.txt", "--report", "all.csv"};
    join.insert(join.end(), reports.begin(), reports.end());
    const Outcome joined = RunSnapvane(join, folder.Path());
    EXPECT_EQ(joined.status, 1) << joined.err; // the clash is a failed row
    EXPECT_EQ(ReportRows(ReadText(folder / "all.csv")).size(), colour_of.size());

    const Outcome whole = RunSnapvane(
        {"--batch", "-i", "reversed.txt", "-o", "out", "--capture-at", "load", "--report", "w.csv"},
        folder.Path());
    EXPECT_EQ(whole.status, 1) << whole.err;
    for (const auto& row : ReportRows(ReadText(folder / "w.csv"))) {
        SCOPED_TRACE(row.at("url"));
        EXPECT_EQ(row.at("status"), row_of[row.at("url")].at("status"));
        EXPECT_EQ(row.at("error"), row_of[row.at("url")].at("error"));
        EXPECT_EQ(row.at("bmp_file"), row_of[row.at("url")].at("bmp_file"));
    }
}

// A join checks its files as a batch checks its own, before it writes anything: an output that is
// a file it reads (a list, a shard report, however spelt) and a shard report that is no regular
// file are bad usage; a list without line ends is read only up to the longest line a list may have.
TEST(BatchShardTest, AJoinChecksItsFilesBeforeWritingAny) {
    if (::geteuid() != 0) GTEST_SKIP() << "making devices needs root";
    const std::string list = "http://127.0.0.1:9/a\nhttp://127.0.0.1:9/b\n";
    std::string a = "url,status,bmp_file,bmp_bytes,jpeg_file,jpeg_bytes,jpeg_percent,psnr_db,ssim,"
                    "error,waited_ms,quality,settings\n";
    std::string b = a;
    a += "http://127.0.0.1:9/a,failed,,,,,,,,Connection refused,,,\n";
    b += "http://127.0.0.1:9/b,failed,,,,,,,,Connection refused,,,\n";
    // Without the checks, the first ones would write and end with 1 (every row failed).
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"-i", "list.txt", "--report", "list.txt", "a.csv", "b.csv"},
         "--report 'list.txt' is the list that --input 'list.txt' reads: the run would write over "
         "it"},
        {{"-i", "list.txt", "--report", "link.txt", "a.csv", "b.csv"},
         "--report 'link.txt' is the list that --input 'list.txt' reads: the run would write over "
         "it"},
        {{"-i", "list.txt", "--html", "list.txt", "a.csv", "b.csv"},
         "--html 'list.txt' is the list that --input 'list.txt' reads: the run would write over "
         "it"},
        {{"-i", "list.txt", "--report", "./a.csv", "a.csv", "b.csv"},
         "--report './a.csv' is the shard report that --join 'a.csv' reads: the run would write "
         "over it"},
        {{"-i", "list.txt", "--report", "r.csv", "--html", "b.csv", "a.csv", "b.csv"},
         "--html 'b.csv' is the shard report that --join 'b.csv' reads: the run would write over "
         "it"},
        {{"-i", "list.txt", "--report", "folder", "a.csv", "b.csv"},
         "--report: 'folder' is a folder"},
        {{"-i", "list.txt", "a.csv", "folder"}, "'folder' is a folder, not a report"},
        {{"-i", "list.txt", "a.csv", "zero"}, "'zero' is a character device, not a report"},
        {{"-i", "list.txt", "a.csv", "fifo"}, "'fifo' is a FIFO, not a report"},
        {{"-i", "zero", "a.csv", "b.csv"},
         "--input: 'zero': line 1 is longer than 4 MiB, which no address is"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        TempDir folder;
        WriteText(folder / "list.txt", list);
        WriteText(folder / "a.csv", a);
        WriteText(folder / "b.csv", b);
        fs::create_symlink("list.txt", folder / "link.txt");
        fs::create_directory(folder / "folder");
        // The zero device: endless bytes without a line end.
        ASSERT_EQ(::mknod((folder / "zero").c_str(), S_IFCHR | 0600, makedev(1, 5)), 0);
        ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
        std::vector<std::string> args = {"--join"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome run = RunSnapvane(args, folder.Path());
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "snapvane: " + c.message + "\n");
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(ReadText(folder / "list.txt"), list);
        EXPECT_EQ(ReadText(folder / "a.csv"), a);
        EXPECT_EQ(ReadText(folder / "b.csv"), b);
        EXPECT_TRUE(fs::is_symlink(folder / "link.txt"));
        EXPECT_TRUE(fs::is_character_file(folder / "zero"));
        EXPECT_TRUE(fs::is_fifo(folder / "fifo"));
        EXPECT_EQ(FileNames(folder.Path()),
                  (std::vector<std::string>{"a.csv", "b.csv", "fifo", "folder", "link.txt",
                                            "list.txt", "zero"}));
    }
}

// A shard that names nothing, typed or from the environment, is bad usage: status 2, a message
// naming --shard, and nothing made or written.
TEST(BatchShardTest, AShardThatNamesNothingIsBadUsage) {
    Unset slurm("SLURM_ARRAY_TASK_ID"), kubernetes("JOB_COMPLETION_INDEX"),
        aws("AWS_BATCH_JOB_ARRAY_INDEX"), google("BATCH_TASK_INDEX");
    TempDir folder;
    const struct {
        std::string shard;
        std::optional<std::string> index; // JOB_COMPLETION_INDEX
        std::string says;
    } cases[] = {
        {"0/3", std::nullopt, "--shard: expected K/N"},
        {"4/3", std::nullopt, "--shard: expected K/N"},
        {"1/0", std::nullopt, "--shard: expected K/N"},
        {"first", std::nullopt, "--shard: expected K/N"},
        {"auto", std::nullopt, "--shard: auto: none of SLURM_ARRAY_TASK_ID"},
        {"auto", "1", "--shard: auto: Kubernetes gives no count"},
        {"auto/3", "3", "--shard: auto: task 3 is not one of 3"},
        {"auto/3", "x", "--shard: JOB_COMPLETION_INDEX is 'x'"},
    };
    for (const auto& c : cases) {
        if (c.index)
            ::setenv("JOB_COMPLETION_INDEX", c.index->c_str(), 1);
        else
            ::unsetenv("JOB_COMPLETION_INDEX");
        const Outcome run = RunSnapvane(
            {"--batch", "-o", "out", "--report", "r.csv", "--shard", c.shard, "data:text/html,x"},
            folder.Path());
        EXPECT_EQ(run.status, 2) << c.shard << ": " << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(folder / "out")) << c.shard;
        EXPECT_FALSE(fs::exists(folder / "r.csv")) << c.shard;
    }
}

} // namespace
} // namespace snapvane::test
