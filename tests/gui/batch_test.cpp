// The command line's batch, run as the built program with no display of its own, against what the
// window saves for the same page.
#include "image/bmp_file.h"
#include "image/jpeg_codec.h"
#include "image/quality.h"
#include "rules/texts.h"
#include "tests/gui/gui_support.h"
#include "tests/support/read_only_mount.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace snapvane::test {
namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1; // the exit status; -1 when the program did not end by itself
    std::string out;
    std::string err;
};

// Runs the built program with args in folder, without DISPLAY, input on its standard input;
// meanwhile, if given, is called with its process id every 20 ms while it runs. Gives up (and ends
// it) after four minutes, so that a hanging program fails the test instead of stopping it.
Outcome RunSnapvane(const std::vector<std::string>& args, const std::string& folder,
                    const std::string& input = "",
                    const std::function<void(pid_t)>& meanwhile = {}) {
    const std::string in_path = folder + "/.stdin", out_path = folder + "/.stdout",
                      err_path = folder + "/.stderr";
    { std::ofstream(in_path, std::ios::binary) << input; }
    std::vector<std::string> argv_text = {SNAPVANE_BINARY};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argv_text)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text;
    for (char** entry = environ; *entry; ++entry)
        if (!std::string(*entry).starts_with("DISPLAY=")) env_text.push_back(*entry);
    std::vector<char*> env;
    for (std::string& entry : env_text)
        env.push_back(entry.data());
    env.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    const std::string old_folder = fs::current_path().string();
    fs::current_path(folder);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
    fs::current_path(old_folder);
    posix_spawn_file_actions_destroy(&actions);
    Outcome outcome;
    if (spawned != 0) return outcome;
    int status = 0;
    bool ended = false;
    for (int waited = 0; waited < 240000 && !ended; waited += 20) {
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (ended) break;
        if (meanwhile) meanwhile(pid);
        usleep(20000);
    }
    if (!ended) {
        kill(pid, SIGTERM);
        waitpid(pid, &status, 0);
    } else if (WIFEXITED(status)) {
        outcome.status = WEXITSTATUS(status);
    }
    outcome.out = ReadText(out_path);
    outcome.err = ReadText(err_path);
    for (const std::string& path : {in_path, out_path, err_path})
        fs::remove(path);
    return outcome;
}

// The report's rows and fields. A quoted field may hold commas and doubled quotes; the report's
// fields here hold no line breaks.
std::vector<std::vector<std::string>> CsvRows(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields(1);
        bool quoted = false;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const char c = line[i];
            if (c == '"' && quoted && i + 1 < line.size() && line[i + 1] == '"')
                fields.back() += line[i++];
            else if (c == '"')
                quoted = !quoted;
            else if (c == ',' && !quoted)
                fields.emplace_back();
            else
                fields.back() += c;
        }
        rows.push_back(fields);
    }
    return rows;
}

// Blocks of colour and some text: what the engine draws of both must come out the same.
std::string TestPage(const std::string& background) {
    std::string page = BlockPage({{0, 0, 213, 160, "#c03020"},
                                  {213, 160, 214, 160, "#2060c0"},
                                  {427, 320, 213, 160, "#30a040"},
                                  {40, 400, 7, 61, "#101010"}},
                                 background);
    page.replace(page.find("</body>"), 7,
                 "<p style=\"position:absolute;left:250px;top:40px;font:20px sans-serif\">Snapvane "
                 "thumbnails, 120 &times; 90</p></body>");
    return page;
}

class BatchTest : public WorkingFolderTest {
protected:
    // Saves what the window has through its Save Screenshot dialog, as a person would.
    void SaveAs(const std::string& path) {
        dialogs->OnFileDialog([=](Gtk::FileChooserDialog& chooser) {
            chooser.set_current_folder(fs::path(path).parent_path().string());
            chooser.set_current_name(fs::path(path).filename().string());
            chooser.get_widget_for_response(Gtk::RESPONSE_ACCEPT)->activate();
        });
        form->Controls().SaveScreenshot1.activate();
        ASSERT_TRUE(fs::exists(path)) << path;
    }
};

TEST_F(BatchTest, FilesAreThoseTheWindowSaves) {
    LocalServer server({{"/page.html", TestPage("#f4f0e0")}});
    const std::string address = server.Url("/page.html");
    const struct {
        int quality;
        bool grayscale, progressive;
        std::vector<std::string> options;
    } cases[] = {
        {80, false, false, {}},
        {35, true, true, {"-q", "35", "--grayscale", "--progressive"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quality);
        TempDir saved;
        LoadPage(address);
        Capture();
        form->Controls().ScrollBar1.set_value(c.quality);
        form->Controls().GrayScaleCheckBox.set_active(c.grayscale);
        form->Controls().ProgEncodeCheckBox.set_active(c.progressive);
        form->Controls().SpeedButton1.clicked();
        SaveAs(saved / "window.bmp");
        SaveAs(saved / "window.jpg");

        std::vector<std::string> args = {"--batch", "-o", saved / "batch", address};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Outcome run = RunSnapvane(args, folder.Path());
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<std::uint8_t> bmp = ReadBytes(saved / "batch/127.0.0.1_page.html.bmp");
        const std::vector<std::uint8_t> jpeg = ReadBytes(saved / "batch/127.0.0.1_page.html.jpg");
        EXPECT_EQ(bmp.size(), 32454u);
        EXPECT_TRUE(bmp == ReadBytes(saved / "window.bmp"));
        EXPECT_TRUE(jpeg == ReadBytes(saved / "window.jpg"));
        // Not a blank page by chance: the page's colours are in the miniature.
        const Bitmap decoded = DecodeJpeg(jpeg.data(), jpeg.size());
        EXPECT_EQ(decoded.Width(), 120);
        EXPECT_NE(bmp[54 + 3 * 5], bmp[54 + 3 * 110]);
    }
}

TEST(BatchProgramTest, GoodAndBadPagesEachGetTheirRow) {
    const std::string hostile =
        "<!DOCTYPE html><html><body style=\"background:#336699\"><script>alert('hi');"
        "confirm('sure?');prompt('name?');window.print();"
        "window.open('/other.html','_blank');</script>Dialogs"
        "<a id=\"get\" href=\"/a.html\" download=\"a.html\">a</a>"
        "<script>document.getElementById('get').click();</script></body></html>";
    LocalServer server({{"/a.html", TestPage("#ffffff")},
                        {"/b.html", TestPage("#ffe0e0")},
                        {"/other.html", TestPage("#e0ffe0")},
                        {"/hostile.html", hostile},
                        {"/file.bin", std::string(5000, 'x')}});
    SilentServer silent;
    TempDir folder;
    const std::string refused = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/";
    const std::vector<std::string> addresses = {
        server.Url("/a.html"),     refused,
        server.Url("/b.html"),     "http://exa mple/",
        server.Url("/a.html"),     server.Url("/file.bin"),
        silent.Url("/never.html"), server.Url("/hostile.html"),
    };
    // Some from a list on standard input, the rest on the command line.
    const std::string list = "# pages\n" + addresses[4] + "\n\n" + addresses[5] + "\n" +
                             addresses[6] + "\n" + addresses[7] + "\n";
    // The silent server's page fails after the timeout; the others load within it even on a busy
    // machine.
    std::vector<std::string> args = {"--batch", "-j",  "2",        "--timeout",     "10",
                                     "-o",      "out", "--report", "out/report.csv"};
    args.insert(args.end(), addresses.begin(), addresses.begin() + 4);
    args.insert(args.end(), {"-i", "-"});
    const Outcome run = RunSnapvane(args, folder.Path(), list);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, "");

    const auto rows = CsvRows(ReadText(folder / "out/report.csv"));
    ASSERT_EQ(rows.size(), addresses.size() + 1) << ReadText(folder / "out/report.csv");
    EXPECT_EQ(rows[0], (std::vector<std::string>{"url", "status", "bmp_file", "bmp_bytes",
                                                 "jpeg_file", "jpeg_bytes", "jpeg_percent",
                                                 "psnr_db", "ssim", "error", "quality"}));
    const std::map<std::size_t, std::string> ok_names = {{0, "127.0.0.1_a.html"},
                                                         {2, "127.0.0.1_b.html"},
                                                         {4, "127.0.0.1_a.html-2"},
                                                         {7, "127.0.0.1_hostile.html"}};
    std::vector<std::string> expected_files = {"report.csv"};
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        const std::vector<std::string>& row = rows[i + 1];
        SCOPED_TRACE(addresses[i]);
        ASSERT_EQ(row.size(), 11u);
        EXPECT_EQ(row[0], addresses[i]);
        if (!ok_names.contains(i)) {
            EXPECT_EQ(row[1], "failed");
            EXPECT_EQ(std::vector<std::string>(row.begin() + 2, row.begin() + 9),
                      std::vector<std::string>(7, ""));
            EXPECT_NE(row[9], "");
            EXPECT_EQ(row[10], "");
            continue;
        }
        const std::string name = ok_names.at(i);
        expected_files.push_back(name + ".bmp");
        expected_files.push_back(name + ".jpg");
        ASSERT_EQ(row[1], "ok") << row[9];
        EXPECT_EQ(row[2], "out/" + name + ".bmp");
        EXPECT_EQ(row[4], "out/" + name + ".jpg");
        const auto bmp_bytes = fs::file_size(folder / row[2]);
        const auto jpeg_bytes = fs::file_size(folder / row[4]);
        EXPECT_EQ(row[3], std::to_string(bmp_bytes));
        EXPECT_EQ(bmp_bytes, 32454u);
        EXPECT_EQ(row[5], std::to_string(jpeg_bytes));
        EXPECT_EQ(row[6], std::to_string(jpeg_bytes * 100 / bmp_bytes));
        EXPECT_GT(std::stod(row[7]), 20);
        EXPECT_GT(std::stod(row[8]), 0.5);
        EXPECT_LE(std::stod(row[8]), 1);
        EXPECT_EQ(row[9], "");
        EXPECT_EQ(row[10], "80");
    }
    EXPECT_NE(rows[2][9].find("Connection refused"), std::string::npos) << rows[2][9];
    EXPECT_NE(rows[7][9].find("10 s"), std::string::npos) << rows[7][9];
    std::sort(expected_files.begin(), expected_files.end());
    EXPECT_EQ(FileNames(folder / "out"), expected_files);
    // The same page twice gives the same files.
    EXPECT_EQ(ReadBytes(folder / "out/127.0.0.1_a.html.jpg"),
              ReadBytes(folder / "out/127.0.0.1_a.html-2.jpg"));
    // Progress goes to standard error, a line a page when that is not a terminal.
    EXPECT_NE(run.err.find("8/8 "), std::string::npos) << run.err;
}

// Going to a part of the page a pane shows loads nothing: it must still give the page's files.
TEST(BatchProgramTest, APartOfThePageShownBefore) {
    LocalServer server({{"/a.html", TestPage("#ffffff")}});
    TempDir folder;
    const Outcome run = RunSnapvane(
        {"--batch", "-j", "1", "--timeout", "20", server.Url("/a.html"), server.Url("/a.html#end")},
        folder.Path());
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(FileNames(folder.Path()),
              (std::vector<std::string>{"127.0.0.1_a.html-2.bmp", "127.0.0.1_a.html-2.jpg",
                                        "127.0.0.1_a.html.bmp", "127.0.0.1_a.html.jpg"}));
}

// The report goes to standard output as the pages finish; a page whose file cannot be written
// fails its row alone, naming the file, and leaves neither of its files.
TEST(BatchProgramTest, AFileThatCannotBeWrittenFailsItsRowOnly) {
    LocalServer server({{"/a.html", TestPage("#ffffff")}, {"/b.html", TestPage("#ffe0e0")}});
    TempDir folder;
    fs::create_directories(folder / "out/127.0.0.1_b.html.jpg");
    const Outcome run = RunSnapvane({"--batch", "-j", "1", "--timeout", "30", "-o", "out",
                                     server.Url("/a.html"), server.Url("/b.html")},
                                    folder.Path());
    EXPECT_EQ(run.status, 1) << run.err;
    const auto rows = CsvRows(run.out);
    ASSERT_EQ(rows.size(), 3u) << run.out;
    EXPECT_EQ(rows[0][0], "url");
    ASSERT_EQ(rows[1].size(), 11u);
    EXPECT_EQ(rows[1][0], server.Url("/a.html"));
    EXPECT_EQ(rows[1][1], "ok") << rows[1][9];
    EXPECT_EQ(rows[1][2], "out/127.0.0.1_a.html.bmp");
    ASSERT_EQ(rows[2].size(), 11u);
    EXPECT_EQ(rows[2][0], server.Url("/b.html"));
    EXPECT_EQ(rows[2][1], "failed");
    EXPECT_EQ(rows[2][9], "Cannot create file \"out/127.0.0.1_b.html.jpg\". Is a directory");
    EXPECT_EQ(FileNames(folder / "out"),
              (std::vector<std::string>{"127.0.0.1_a.html.bmp", "127.0.0.1_a.html.jpg",
                                        "127.0.0.1_b.html.jpg"}));
    EXPECT_TRUE(fs::is_empty(folder / "out/127.0.0.1_b.html.jpg"));
}

// A report file that cannot be written at the end: the pages' files are there, the program says
// why on standard error and ends with status 1.
TEST(BatchProgramTest, AReportThatCannotBeWrittenEndsTheRunWithStatusOne) {
    LocalServer server({{"/a.html", TestPage("#ffffff")}});
    TempDir folder;
    fs::create_directories(folder / "reports");
    ReadOnlyMount read_only(folder / "reports");
    if (!read_only.Error().empty())
        GTEST_SKIP() << "no read-only folder to test with: " << read_only.Error();
    const Outcome run = RunSnapvane({"--batch", "--timeout", "30", "-o", "out", "--report",
                                     "reports/r.csv", server.Url("/a.html")},
                                    folder.Path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("snapvane: Cannot create file \"reports/r.csv\". Read-only file system"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(FileNames(folder / "out"),
              (std::vector<std::string>{"127.0.0.1_a.html.bmp", "127.0.0.1_a.html.jpg"}));
    EXPECT_TRUE(fs::is_empty(folder / "reports"));
}

// The ids of the engine's page processes among the descendants of pid.
std::vector<pid_t> PageProcessesOf(pid_t pid) {
    std::map<pid_t, pid_t> parents;
    std::map<pid_t, std::string> names;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string id = entry.path().filename().string();
        if (id.find_first_not_of("0123456789") != std::string::npos) continue;
        // /proc/ID/stat: "ID (name) state parent ..."
        const std::string stat = ReadText(entry.path() / "stat");
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        const pid_t process = std::stoi(id);
        parents[process] = parent;
        names[process] = stat.substr(stat.find('(') + 1, close - stat.find('(') - 1);
    }
    std::vector<pid_t> found;
    for (const auto& [process, parent] : parents) {
        for (pid_t up = parent; up > 1 && parents.contains(up); up = parents[up]) {
            if (up != pid) continue;
            if (names[process].starts_with("WebKitWebProces")) found.push_back(process);
            break;
        }
    }
    return found;
}

// A page's process that ends (here: is killed while its script runs for ever) fails that page,
// and the pane takes the next page in a new one.
TEST(BatchProgramTest, APageWhoseProcessEndsFailsAndTheNextLoads) {
    LocalServer server({{"/busy.html", "<!DOCTYPE html><p>Busy<script>for (;;) {}</script>"},
                        {"/a.html", TestPage("#ffffff")}});
    TempDir folder;
    bool killed = false;
    const Outcome run = RunSnapvane(
        {"--batch", "-j", "1", "--timeout", "60", "-o", "out", server.Url("/busy.html"),
         server.Url("/a.html")},
        folder.Path(), "", [&](pid_t pid) {
            if (killed) return;
            // The busy page's process is the one that has used the processor for a while.
            for (pid_t page : PageProcessesOf(pid)) {
                std::istringstream stat(ReadText("/proc/" + std::to_string(page) + "/stat"));
                std::string field;
                long ticks = 0;
                for (int i = 1; i <= 15 && stat >> field; ++i)
                    if (i == 14 || i == 15) ticks += std::stol(field); // user and system time
                if (ticks > sysconf(_SC_CLK_TCK) / 2) killed = kill(page, SIGKILL) == 0;
            }
        });
    EXPECT_TRUE(killed);
    EXPECT_EQ(run.status, 1) << run.err;
    const auto rows = CsvRows(run.out);
    ASSERT_EQ(rows.size(), 3u) << run.out;
    ASSERT_EQ(rows[1].size(), 11u);
    EXPECT_EQ(rows[1][1], "failed");
    EXPECT_EQ(rows[1][9], "The page's process ended unexpectedly");
    ASSERT_EQ(rows[2].size(), 11u);
    EXPECT_EQ(rows[2][1], "ok") << rows[2][9];
    EXPECT_EQ(FileNames(folder / "out"),
              (std::vector<std::string>{"127.0.0.1_a.html.bmp", "127.0.0.1_a.html.jpg"}));
}

// A 24-bit BMP file as the batch writes it: a 54-byte header, rows from the bottom up.
Bitmap ReadBmp(const std::string& path) {
    const std::vector<std::uint8_t> file = ReadBytes(path);
    auto number = [&](std::size_t at) {
        return int(file.at(at) | file.at(at + 1) << 8 | file.at(at + 2) << 16 |
                   file.at(at + 3) << 24);
    };
    const int width = number(18), height = number(22), offset = number(10);
    Bitmap picture(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::size_t at = offset + std::size_t(height - 1 - y) * picture.RowSize() + 3 * x;
            picture.SetPixel(x, y, file.at(at), file.at(at + 1), file.at(at + 2));
        }
    return picture;
}

// Each page's own quality for a target, against a search of every quality made here from the
// miniature the batch wrote (a BMP file holds it exactly); a page that no quality fits fails.
TEST(BatchProgramTest, TargetsChooseEachPagesQuality) {
    LocalServer server({{"/busy.html", TestPage("#f4f0e0")},
                        {"/plain.html", BlockPage({{0, 0, 640, 60, "#2060c0"}})}});
    TempDir folder;
    const std::vector<std::string> pages = {"busy", "plain"};
    struct Page {
        Bitmap miniature;
        std::vector<std::size_t> bytes;
        std::vector<double> ssim;
    };
    std::map<std::string, Page> found;
    auto check_row = [&](const std::vector<std::string>& row, const std::string& name,
                         int quality) {
        const std::vector<std::uint8_t> jpeg =
            ReadBytes(folder / ("out/127.0.0.1_" + name + ".html.jpg"));
        EXPECT_EQ(row[10], std::to_string(quality)) << name;
        EXPECT_TRUE(jpeg == EncodeJpeg(found[name].miniature, {quality, false, false})) << name;
        EXPECT_EQ(row[8], SsimText(found[name].ssim[quality])) << name;
    };

    const Outcome first =
        RunSnapvane({"--batch", "-o", "out", "--report", "out/r.csv", "--target-ssim", "0.95",
                     server.Url("/busy.html"), server.Url("/plain.html")},
                    folder.Path());
    ASSERT_EQ(first.status, 0) << first.err;
    const auto rows = CsvRows(ReadText(folder / "out/r.csv"));
    ASSERT_EQ(rows.size(), 3u);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        Page& page = found[pages[i]];
        page.miniature = ReadBmp(folder / ("out/127.0.0.1_" + pages[i] + ".html.bmp"));
        for (int quality = 0; quality <= 100; ++quality) {
            const std::vector<std::uint8_t> jpeg = EncodeJpeg(page.miniature, {quality});
            page.bytes.push_back(jpeg.size());
            page.ssim.push_back(Ssim(page.miniature, DecodeJpeg(jpeg.data(), jpeg.size())));
        }
        int lowest = 0;
        while (page.ssim[lowest] < 0.95)
            ++lowest;
        check_row(rows[i + 1], pages[i], lowest);
    }

    // A budget the plain page fits at some quality and the busy one at none.
    const std::size_t budget = found["busy"].bytes[0] - 1;
    ASSERT_LT(found["plain"].bytes[0], budget);
    ASSERT_GT(found["plain"].bytes[100], budget);
    fs::remove_all(folder / "out");
    const Outcome second =
        RunSnapvane({"--batch", "-o", "out", "--report", "out/r.csv", "--max-bytes",
                     std::to_string(budget), server.Url("/busy.html"), server.Url("/plain.html")},
                    folder.Path());
    EXPECT_EQ(second.status, 1) << second.err;
    const auto budget_rows = CsvRows(ReadText(folder / "out/r.csv"));
    ASSERT_EQ(budget_rows.size(), 3u);
    EXPECT_EQ(budget_rows[1][1], "failed");
    EXPECT_EQ(budget_rows[1][9], "no quality fits in " + std::to_string(budget) +
                                     " bytes (quality 0 takes " +
                                     std::to_string(found["busy"].bytes[0]) + ")");
    int highest = 100;
    while (found["plain"].bytes[highest] > budget)
        --highest;
    check_row(budget_rows[2], "plain", highest);
    EXPECT_EQ(FileNames(folder / "out"),
              (std::vector<std::string>{"127.0.0.1_plain.html.bmp", "127.0.0.1_plain.html.jpg",
                                        "r.csv"}));
}

TEST(BatchProgramTest, BadUsageWritesNothing) {
    TempDir folder;
    const std::vector<std::vector<std::string>> cases = {
        {"--batch", "-o", "out", "--report", "out/r.csv", "-q", "101", "http://127.0.0.1:9/"},
        {"--batch", "-o", "out", "--pane", "640", "http://127.0.0.1:9/"},
        {"--batch", "-o", "out", "--jobs"},
        {"--batch", "-o", "out", "--report", "r.csv"},
        {"--batch", "-o", "out", "--report", "r.csv", "-i", "missing.txt"},
        {"--batch", "-o", "out", "--report", "nowhere/r.csv", "http://127.0.0.1:9/"},
        {"--batch", "-o", "out", "--frobnicate", "http://127.0.0.1:9/"},
        {"-o", "out", "http://127.0.0.1:9/"},
        {"--batch", "-o", "out", "-q", "50", "--target-ssim", "0.9", "http://127.0.0.1:9/"},
    };
    const std::vector<std::string> named = {"-q",           "--pane",  "--jobs",
                                            "--batch",      "--input", "--report",
                                            "--frobnicate", "-o",      "--target-ssim"};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(::testing::PrintToString(cases[i]));
        const Outcome run = RunSnapvane(cases[i], folder.Path());
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(named[i]), std::string::npos) << run.err;
        EXPECT_EQ(FileNames(folder.Path()), std::vector<std::string>{});
    }
}

TEST(BatchProgramTest, HelpAndVersion) {
    TempDir folder;
    const Outcome help = RunSnapvane({"--help"}, folder.Path());
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("snapvane --batch [OPTIONS] URL..."), std::string::npos);
    EXPECT_NE(help.out.find("--timeout S"), std::string::npos);
    const Outcome version = RunSnapvane({"--version"}, folder.Path());
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "snapvane " SNAPVANE_PROJECT_VERSION "\n");
}

} // namespace
} // namespace snapvane::test
