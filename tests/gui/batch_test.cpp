// The command line's batch, run as the built program with no display of its own, against what the
// window saves for the same page.
#include "image/bmp_file.h"
#include "image/jpeg_codec.h"
#include "image/quality.h"
#include "rules/output_names.h"
#include "rules/texts.h"
#include "tests/gui/batch_support.h"
#include "tests/gui/gui_support.h"
#include "tests/support/python_json.h"
#include "tests/support/scoped_mount.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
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
    EXPECT_EQ(rows[0], (std::vector<std::string>{
                           "url", "status", "bmp_file", "bmp_bytes", "jpeg_file", "jpeg_bytes",
                           "jpeg_percent", "psnr_db", "ssim", "error", "waited_ms", "quality",
                           "settings", "http_status", "final_url", "title", "phash", "format"}));
    const std::map<std::size_t, std::string> ok_names = {{0, "127.0.0.1_a.html"},
                                                         {2, "127.0.0.1_b.html"},
                                                         {4, "127.0.0.1_a.html"},
                                                         {7, "127.0.0.1_hostile.html"}};
    std::vector<std::string> expected_files = {"report.csv"};
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        const std::vector<std::string>& row = rows[i + 1];
        SCOPED_TRACE(addresses[i]);
        ASSERT_EQ(row.size(), kReportColumns);
        EXPECT_EQ(row[0], addresses[i]);
        if (!ok_names.contains(i)) {
            EXPECT_EQ(row[1], "failed");
            EXPECT_EQ(std::vector<std::string>(row.begin() + 2, row.begin() + 9),
                      std::vector<std::string>(7, ""));
            EXPECT_NE(row[9], "");
            EXPECT_EQ(row[10], "");
            EXPECT_EQ(row[11], "");
            EXPECT_EQ(row[12], "");
            EXPECT_EQ(row[17], "");
            continue;
        }
        const std::string name = ok_names.at(i);
        if (i != 4) { // the same address as the first: done once, its files named on both rows
            expected_files.push_back(name + ".bmp");
            expected_files.push_back(name + ".jpg");
        }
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
        // The plain pages are still at their load. The hostile one is taken at the latest when
        // the rest limit (3 s) ends its wait: on a busy machine its refused window and download
        // sometimes keep it from coming to rest before that.
        EXPECT_LT(std::stoi(row[10]), i == 7 ? 3000 + 1000 : 1000) << row[10];
        EXPECT_EQ(row[11], "80");
        EXPECT_EQ(row[12], "quality=80 grayscale=no progressive=no pane=640x480 thumb=120x90 "
                           "capture-at=rest rest-limit=3000 delay=0");
        EXPECT_EQ(row[17], "jpeg");
    }
    EXPECT_NE(rows[2][9].find("Connection refused"), std::string::npos) << rows[2][9];
    EXPECT_NE(rows[7][9].find("10 s"), std::string::npos) << rows[7][9];
    std::sort(expected_files.begin(), expected_files.end());
    EXPECT_EQ(FileNames(folder / "out"), expected_files);
    EXPECT_EQ(rows[5], rows[1]); // the same address, the same row
    // Progress goes to standard error, a line a page when that is not a terminal.
    // (seven pages: one address is given twice)
    EXPECT_NE(run.err.find("7/7 "), std::string::npos) << run.err;
}

// Going to a part of the page a pane shows loads nothing: it must still give the page's files.
TEST(BatchProgramTest, APartOfThePageShownBefore) {
    LocalServer server({{"/a.html", TestPage("#ffffff")}});
    TempDir folder;
    const Outcome run = RunSnapvane(
        {"--batch", "-j", "1", "--timeout", "20", server.Url("/a.html"), server.Url("/a.html#end")},
        folder.Path());
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const std::string part = StableOutputName(server.Url("/a.html#end"));
    EXPECT_TRUE(part.starts_with("127.0.0.1_a.html-")) << part;
    EXPECT_EQ(FileNames(folder.Path()),
              (std::vector<std::string>{part + ".bmp", part + ".jpg", "127.0.0.1_a.html.bmp",
                                        "127.0.0.1_a.html.jpg"}));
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
    ASSERT_EQ(rows[1].size(), kReportColumns);
    EXPECT_EQ(rows[1][0], server.Url("/a.html"));
    EXPECT_EQ(rows[1][1], "ok") << rows[1][9];
    EXPECT_EQ(rows[1][2], "out/127.0.0.1_a.html.bmp");
    ASSERT_EQ(rows[2].size(), kReportColumns);
    EXPECT_EQ(rows[2][0], server.Url("/b.html"));
    EXPECT_EQ(rows[2][1], "failed");
    EXPECT_EQ(rows[2][9], "Cannot create file \"out/127.0.0.1_b.html.jpg\". Is a directory");
    EXPECT_EQ(FileNames(folder / "out"),
              (std::vector<std::string>{"127.0.0.1_a.html.bmp", "127.0.0.1_a.html.jpg",
                                        "127.0.0.1_b.html.jpg"}));
    EXPECT_TRUE(fs::is_empty(folder / "out/127.0.0.1_b.html.jpg"));
}

// A report folder that cannot be written in is found before the first page: the program says why
// and ends with status 2, having written nothing.
TEST(BatchProgramTest, AReportFolderThatCannotBeWrittenInStopsTheRunAtOnce) {
    LocalServer server({{"/a.html", TestPage("#ffffff")}});
    TempDir folder;
    fs::create_directories(folder / "reports");
    ReadOnlyMount read_only(folder / "reports");
    if (!read_only.Error().empty())
        GTEST_SKIP() << "no read-only folder to test with: " << read_only.Error();
    const Outcome run = RunSnapvane({"--batch", "--timeout", "30", "-o", "out", "--report",
                                     "reports/r.csv", server.Url("/a.html")},
                                    folder.Path());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "snapvane: --report: cannot write in 'reports': Read-only file system\n");
    EXPECT_EQ(FileNames(folder.Path()), std::vector<std::string>{"reports"});
    EXPECT_TRUE(fs::is_empty(folder / "reports"));
}

// The processes started by pid and by those it started, as they are now; with a name, only those
// whose name (as the kernel keeps it, at most 15 characters) starts with it.
std::vector<pid_t> DescendantsOf(pid_t pid, const std::string& named = "") {
    std::map<pid_t, pid_t> parents;
    std::map<pid_t, std::string> names;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string id = entry.path().filename().string();
        if (id.find_first_not_of("0123456789") != std::string::npos) continue;
        // /proc/ID/stat: "ID (name) state parent ..."
        const std::string stat = ReadText(entry.path() / "stat");
        const std::size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        const pid_t process = std::stoi(id);
        parents[process] = parent;
        names[process] = stat.substr(open + 1, close - open - 1);
    }
    std::vector<pid_t> found;
    for (const auto& [process, parent] : parents)
        for (pid_t up = parent; up > 1 && parents.contains(up); up = parents[up])
            if (up == pid) {
                if (names[process].starts_with(named)) found.push_back(process);
                break;
            }
    return found;
}

// The ids of the engine's page processes among the descendants of pid.
std::vector<pid_t> PageProcessesOf(pid_t pid) {
    return DescendantsOf(pid, "WebKitWebProces");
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
    ASSERT_EQ(rows[1].size(), kReportColumns);
    EXPECT_EQ(rows[1][1], "failed");
    EXPECT_EQ(rows[1][9], "The page's process ended unexpectedly");
    ASSERT_EQ(rows[2].size(), kReportColumns);
    EXPECT_EQ(rows[2][1], "ok") << rows[2][9];
    EXPECT_EQ(FileNames(folder / "out"),
              (std::vector<std::string>{"127.0.0.1_a.html.bmp", "127.0.0.1_a.html.jpg"}));
}

// The pane for the next page is made, and its page process started, while the page before it
// still loads: with -j 1, the first page's answer is held back until the program has a second page
// process (or for ten seconds), so that the second page never waits for one while it holds the
// turn.
TEST(BatchProgramTest, TheNextPagesPaneIsReadyBeforeItsTurn) {
    LocalServer server({{"/a.html", TestPage("#ffffff")}, {"/b.html", TestPage("#ffffff")}});
    std::mutex lock;
    std::condition_variable seen;
    bool two_processes = false, two_while_held = false;
    server.Respond("/a.html", [&](const std::string&) {
        std::unique_lock hold(lock);
        two_while_held =
            seen.wait_for(hold, std::chrono::seconds(10), [&] { return two_processes; });
        const std::string body = TestPage("#ffffff");
        return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    });
    TempDir folder;
    const Outcome run = RunSnapvane(
        {"--batch", "-j", "1", "-o", "out", server.Url("/a.html"), server.Url("/b.html")},
        folder.Path(), "", [&](pid_t pid) {
            if (PageProcessesOf(pid).size() < 2) return;
            {
                const std::lock_guard hold(lock);
                two_processes = true;
            }
            seen.notify_all();
        });
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(two_while_held);
    EXPECT_EQ(CsvRows(run.out).size(), 3u) << run.out;
}

// A page of one colour all over, with more in its body.
std::string PlainPage(const std::string& colour, const std::string& more = "") {
    return "<!DOCTYPE html><html><body style=\"margin:0;background:" + colour + "\">" + more +
           "</body></html>";
}

// The colour of a miniature's middle pixel, "#rrggbb", read from its BMP file (24 bits, rows
// bottom-up, each padded to four bytes).
std::string MiddleColour(const std::string& bmp_path) {
    const std::vector<std::uint8_t> bmp = ReadBytes(bmp_path);
    const std::size_t offset = bmp[10] | bmp[11] << 8;
    const int width = bmp[18] | bmp[19] << 8, height = bmp[22] | bmp[23] << 8;
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    const std::size_t at = offset + (height - 1 - height / 2) * stride + (width / 2) * 3;
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", bmp[at + 2], bmp[at + 1], bmp[at]);
    return text;
}

// Pages that go on after their load (sending themselves to the empty page or to another page,
// opening windows, timers that navigate) take nothing of the next page: each good page's thumbnail
// has its own colour, and a page that went on is either its own or failed.
TEST(BatchProgramTest, WhatAPageDoesAfterItsLoadReachesNotTheNext) {
    const std::map<std::string, std::string> colours = {
        {"/red.html", "#c03020"},    {"/green.html", "#30a040"}, {"/blue.html", "#2060c0"},
        {"/grey.html", "#808080"},   {"/blank.html", "#e0e020"}, {"/other.html", "#e08020"},
        {"/other2.html", "#8020e0"}, {"/timers.html", "#20e0e0"}};
    const std::string to_blue =
        "<script>onload = () => { location.href = '/blue.html'; };</script>";
    const std::map<std::string, std::string> more = {
        {"/blank.html", "<script>onload = () => { location.href = 'about:blank'; };</script>"},
        {"/other.html", to_blue},
        {"/other2.html", to_blue},
        {"/timers.html", "<script>onload = () => { window.open('/blue.html');"
                         "setInterval(() => { location.href = '/blue.html?' + Date.now(); }, 20);"
                         "setTimeout(() => { location.reload(); }, 5); };</script>"}};
    std::map<std::string, std::string> pages;
    for (const auto& [path, colour] : colours)
        pages[path] = PlainPage(colour, more.contains(path) ? more.at(path) : "");
    LocalServer server(pages);
    // Every address once (the batch loads an address given twice only once), and after each page
    // that goes on, another page: with one page at a time, the very next one it could reach.
    const std::vector<std::string> order = {"/blank.html", "/red.html",    "/other.html",
                                            "/green.html", "/timers.html", "/other2.html",
                                            "/grey.html"};
    ASSERT_EQ(std::set<std::string>(order.begin(), order.end()).size(), order.size());
    ASSERT_FALSE(more.contains(order.back()));
    // With a delay before the capture, the pages have time to go on before they are drawn.
    for (const std::string delay : {"0", "300"}) {
        SCOPED_TRACE("--delay " + delay);
        TempDir folder;
        std::vector<std::string> args = {
            "--batch", "-j", delay == "0" ? "1" : "2", "--delay", delay, "-o", "out"};
        for (const std::string& path : order)
            args.push_back(server.Url(path));
        const Outcome run = RunSnapvane(args, folder.Path());
        const auto rows = CsvRows(run.out);
        ASSERT_EQ(rows.size(), order.size() + 1) << run.out << run.err;
        for (std::size_t i = 0; i < order.size(); ++i) {
            SCOPED_TRACE(order[i]);
            const std::vector<std::string>& row = rows[i + 1];
            ASSERT_GE(row.size(), 10u); // the error is the tenth column
            if (!more.contains(order[i])) {
                ASSERT_EQ(row[1], "ok") << row[9];
            }
            if (row[1] == "ok") {
                EXPECT_EQ(MiddleColour(folder / row[2]), colours.at(order[i]));
            }
        }
    }
}

// A user and password in an address are for that address: the next addresses of the same server
// are asked for without them, and neither the report nor standard error shows the password. Nor
// does a cookie go to another address than the one that set it.
TEST(BatchProgramTest, ALoginInAnAddressIsForThatAddressAlone) {
    const std::string login = "Authorization: Basic dXNlcjpzZWNyZXQ="; // user:secret
    LocalServer server({{"/plain.html", PlainPage("#2060c0")}});
    server.Respond("/cookie.html", [](const std::string&) {
        return HttpResponse("HTTP/1.1 200 OK\r\nSet-Cookie: kept=1\r\n", PlainPage("#e0e020"));
    });
    server.Respond("/auth", [&](const std::string& request) {
        if (request.find(login) != std::string::npos)
            return HttpResponse("HTTP/1.1 200 OK\r\nSet-Cookie: session=s3cr3t\r\n",
                                PlainPage("#30a040"));
        return HttpResponse(
            "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"test\"\r\n",
            PlainPage("#c03020"));
    });
    const std::string with_login =
        "http://user:secret@" + server.Url("/auth").substr(std::string("http://").size());
    TempDir folder;
    const std::vector<std::string> args = {"--batch",
                                           "-j",
                                           "1",
                                           "--timeout",
                                           "30",
                                           "-o",
                                           "out",
                                           "--report",
                                           "out/report.csv",
                                           "--accept-status",
                                           "401",
                                           with_login,
                                           server.Url("/cookie.html"),
                                           server.Url("/auth"),
                                           server.Url("/plain.html")};
    const Outcome run = RunSnapvane(args, folder.Path());
    const std::string report = ReadText(folder / "out/report.csv");
    const auto rows = CsvRows(report);
    ASSERT_EQ(rows.size(), 5u) << report << run.err;
    EXPECT_EQ(rows[1][0], "http://user:***@" + server.Url("/auth").substr(7));
    // The page behind the login is shown; without it, the server's refusal is (accepted as done).
    const std::vector<std::string> expected = {"#30a040", "#e0e020", "#c03020", "#2060c0"};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(rows[i + 1][1], "ok") << rows[i + 1][9];
        EXPECT_EQ(MiddleColour(folder / rows[i + 1][2]), expected[i]) << i;
    }
    EXPECT_EQ(rows[3][13], "401");
    EXPECT_EQ(report.find("secret"), std::string::npos) << report;
    EXPECT_EQ(run.err.find("secret"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("user:***@"), std::string::npos) << run.err;
    // The login went with the first address; from the next address on, no request carried it or
    // a cookie that an earlier page set.
    const std::vector<std::string> requests = server.Requests();
    const auto cookie_page =
        std::find_if(requests.begin(), requests.end(),
                     [](const auto& request) { return request.starts_with("GET /cookie.html"); });
    ASSERT_NE(cookie_page, requests.end());
    ASSERT_NE(cookie_page, requests.begin());
    EXPECT_NE(std::prev(cookie_page)->find(login), std::string::npos) << *std::prev(cookie_page);
    for (auto request = cookie_page; request != requests.end(); ++request) {
        EXPECT_EQ(request->find("Authorization:"), std::string::npos) << *request;
        EXPECT_EQ(request->find("Cookie:"), std::string::npos) << *request;
    }
    // Resumed, the run finds every page done, the one with the password too: nothing is asked for.
    std::vector<std::string> resumed = args;
    resumed.push_back("--resume");
    const Outcome again = RunSnapvane(resumed, folder.Path());
    EXPECT_EQ(again.status, 0) << again.err;
    // (A connection that sent nothing is no request: the engine of the first run may have opened
    // one ahead, to be seen by the server after that run had ended.)
    const std::vector<std::string> after = server.Requests();
    for (std::size_t i = requests.size(); i < after.size(); ++i) {
        const std::string line = after[i].substr(0, after[i].find('\r'));
        if (!line.empty()) ADD_FAILURE() << "asked for after the first run: " << line;
    }
    EXPECT_EQ(ReadText(folder / "out/report.csv"), report);
}

// A page that keeps allocating while its load never completes fails with the limit in words,
// however it allocates: spread over timers (the engine's own watch stops it), or in one script
// that never yields, which keeps the engine's watch in the page's process from ever looking (the
// page stops at 1.5 GB and then spins, so that a run without the pane's own watch ends at the
// timeout rather than with the machine's memory). The next page is made as ever.
TEST(BatchProgramTest, APageOverItsMemoryLimitFailsAndTheNextLoads) {
    SilentServer silent;
    const std::string never = "<img src=\"" + silent.Url("/never.png") + "\">";
    LocalServer server(
        {{"/timers.html",
          PlainPage("#e0e020", never +
                                   "<script>const kept = []; (function grow() {"
                                   "for (let i = 0; i < 8; ++i) kept.push(new Float64Array(1 << "
                                   "20).fill(i + kept.length));"
                                   "setTimeout(grow, 0); })();</script>")},
         {"/one_script.html",
          PlainPage("#e0e020", never + "<script>const kept = []; while (kept.length < 12) "
                                       "kept.push(new Float64Array(1 << 24).fill(kept.length));"
                                       "for (;;) {}</script>")},
         {"/green.html", PlainPage("#30a040")}});
    for (const std::string page : {"/timers.html", "/one_script.html"}) {
        SCOPED_TRACE(page);
        TempDir folder;
        const Outcome run =
            RunSnapvane({"--batch", "-j", "1", "--timeout", "20", "--page-memory", "300", "-o",
                         "out", server.Url(page), server.Url("/green.html")},
                        folder.Path());
        const auto rows = CsvRows(run.out);
        ASSERT_EQ(rows.size(), 3u) << run.out << run.err;
        EXPECT_EQ(rows[1][1], "failed");
        EXPECT_EQ(rows[1][9], "The page used more than 300 MB");
        ASSERT_EQ(rows[2][1], "ok") << rows[2][9];
        EXPECT_EQ(MiddleColour(folder / rows[2][2]), "#30a040");
    }
}

// What a row says of a page that sent itself, as it loaded, to a local file.
constexpr const char* kSentWhereTheEngineWillNotGo =
    "The page sent itself elsewhere before its load was over, where the engine would not go (a "
    "page from the web may not open a local file, file:)";

// Addresses that the engine would not show as a page fail at once, saying why, without the time
// limit (an hour here: the test would end first); so does a page from the web redirected to a local
// file, and one whose script tries the same as it loads. The pages after them are made.
TEST(BatchProgramTest, AddressesThatShowNoPageFailSayingWhy) {
    TempDir folder;
    const std::string local = FileUrl(TestFile("pages/colours.html"));
    LocalServer server({{"/green.html", PlainPage("#30a040")},
                        {"/script.html", PlainPage("#e0e020", "<script>location.href = '" + local +
                                                                  "';</script>")}});
    server.Respond("/moved", [&](const std::string&) {
        return HttpResponse("HTTP/1.1 302 Found\r\nLocation: " + local + "\r\n", "");
    });
    const std::string to_file = "The page's process ended before the page arrived, as it does "
                                "when a page from the web redirects to a local file (file:)";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"javascript:document.body.innerHTML='x'",
         "A javascript: address runs a script in the page shown; there is no page to load"},
        {"ftp://127.0.0.1/", "The address's scheme \"ftp:\" is not one that loads a page (http, "
                             "https, file, data, about)"},
        // Without a scheme: https://, whose host is none here.
        {"exa mple/a.html", "The address's host is malformed"},
        {server.Url("/\xff\xfe"), "The address is not valid UTF-8"},
        {"http:///a.html", "The address has no host"},
        // Its password is not shown however malformed the address is.
        {"http://user:se/cret@127.0.0.1/", "The address's port is not a number from 0 to 65535"},
        {server.Url("/moved"), to_file},
        {server.Url("/script.html"), kSentWhereTheEngineWillNotGo},
        {server.Url("/green.html"), ""},
    };
    std::vector<std::string> args = {"--batch", "-j", "1", "--timeout", "3600", "-o", "out"};
    for (const auto& c : cases)
        args.push_back(c.first);
    const Outcome run = RunSnapvane(args, folder.Path());
    EXPECT_EQ(run.status, 1);
    const auto rows = CsvRows(run.out);
    ASSERT_EQ(rows.size(), cases.size() + 1) << run.out << run.err;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].first);
        EXPECT_EQ(rows[i + 1][1], cases[i].second.empty() ? "ok" : "failed");
        EXPECT_EQ(rows[i + 1][9], cases[i].second);
    }
    EXPECT_EQ(run.out.find("cret"), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find("cret"), std::string::npos) << run.err;
    EXPECT_EQ(MiddleColour(folder / rows.back()[2]), "#30a040");
}

// An address without a scheme is taken as https:// (said once for each page on standard error,
// and so in the report), and a local file's path as its file: address.
TEST(BatchProgramTest, AnAddressWithoutASchemeIsHttpsAndAPathItsFile) {
    TempDir folder;
    SilentServer silent; // what the engine says to it tells how it took the address
    WriteText(folder / "page.html", PlainPage("#30a040"));
    const std::string typed = "127.0.0.1:" + std::to_string(silent.Port()) + "/a.html";
    WriteText(folder / "list.txt", typed + "\n" + typed + "\npage.html\n");
    const Outcome run = RunSnapvane(
        {"--batch", "-i", "list.txt", "--timeout", "2", "-o", "out", "--report", "report.csv"},
        folder.Path());
    EXPECT_EQ(run.status, 1) << run.err;
    const std::string note =
        "snapvane: '" + typed + "' has no scheme: taken as https://" + typed + "\n";
    const std::size_t said = run.err.find(note);
    EXPECT_NE(said, std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(note, said + 1), std::string::npos) << run.err; // once a page
    EXPECT_NE(run.err.find("snapvane: 'page.html' is a path: taken as file://" + folder.Path() +
                           "/page.html\n"),
              std::string::npos)
        << run.err;
    const auto rows = CsvRows(ReadText(folder / "report.csv"));
    ASSERT_EQ(rows.size(), 4u) << run.err;
    EXPECT_EQ(rows[1][0], "https://" + typed);
    EXPECT_EQ(rows[1][1], "failed");
    EXPECT_EQ(rows[3][0], "file://" + folder.Path() + "/page.html");
    ASSERT_EQ(rows[3][1], "ok") << rows[3][9];
    EXPECT_EQ(MiddleColour(folder / rows[3][2]), "#30a040");
    // The engine began a TLS handshake (a record of type 22) with the server.
    const std::vector<std::string> received = silent.Received();
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received[0].substr(0, 1), "\x16") << ::testing::PrintToString(received[0]);
    // A join takes the list's lines as the batch took them.
    const Outcome joined = RunSnapvane(
        {"--join", "-i", "list.txt", "--report", "all.csv", "report.csv"}, folder.Path());
    EXPECT_EQ(joined.status, 1) << joined.err; // the failed rows
    EXPECT_EQ(CsvRows(ReadText(folder / "all.csv")), rows);
}

// A page that sends itself elsewhere from a script in its head (the engine makes the move only
// once it has said the page's load was over) is taken where it went, on its own server or on
// another host; sent to a local file, which a page from the web may not open, it fails saying so
// (the engine refuses that move without a word). A page that moves from its load handler goes on
// after its load, and is taken as it was then (WhatAPageDoesAfterItsLoadReachesNotTheNext).
TEST(BatchProgramTest, APageSentElsewhereBeforeItsLoadIsTakenThere) {
    LocalServer other({{"/p2.html", PlainPage("#3050c0")}}, {}, "127.0.0.2");
    const auto moving = [](const std::string& to) {
        return "<!DOCTYPE html><html><head><script>location.replace('" + to +
               "')</script></head><body style=\"margin:0;background:#e0e020\"></body></html>";
    };
    // Pages that try to stop the watch's word of their load, or to say it for the watch.
    const std::string stopping =
        "<!DOCTYPE html><html><head><script>addEventListener('load', (e) => "
        "e.stopImmediatePropagation(), true); EventTarget.prototype.addEventListener = () => {};"
        "</script></head><body style=\"margin:0;background:#c03030\"></body></html>";
    const std::string forging =
        "<!DOCTYPE html><html><head><script>const h = window.webkit?.messageHandlers?.snapvaneLoad;"
        "for (const w of ['load', 'load x', 'start x', 'load x', 'load ']) h?.postMessage(w);"
        "location.replace('/p2.html')</script></head><body style=\"margin:0;background:#e0e020\">"
        "</body></html>";
    LocalServer server({{"/p2.html", PlainPage("#30a040")},
                        {"/stopping.html", stopping},
                        {"/forging.html", forging},
                        {"/same.html", moving("/p2.html")},
                        {"/other.html", moving(other.Url("/p2.html"))},
                        {"/file.html", moving(FileUrl(TestFile("pages/colours.html")))}});
    const struct {
        const char* page;
        const char* colour;
        const char* error;
    } cases[] = {
        {"/same.html", "#30a040", ""},
        {"/other.html", "#3050c0", ""},
        {"/stopping.html", "#c03030", ""},
        {"/forging.html", "#30a040", ""},
        {"/file.html", "", kSentWhereTheEngineWillNotGo},
    };
    // Given a rest limit of their own, the pages are watched anew in their panes, which takes the
    // views' scripts with the old watch.
    for (const bool own_rest_limit : {false, true}) {
        SCOPED_TRACE(own_rest_limit ? "a rest limit of their own" : "the run's options");
        TempDir folder;
        std::string list;
        for (const auto& c : cases)
            list += own_rest_limit
                        ? "{\"url\": \"" + server.Url(c.page) + "\", \"rest-limit\": 2000}\n"
                        : server.Url(c.page) + "\n";
        WriteText(folder / "list.txt", list);
        const Outcome run = RunSnapvane({"--batch", "-o", "out", "-i", "list.txt"}, folder.Path());
        EXPECT_EQ(run.status, 1) << run.err;
        const auto rows = CsvRows(run.out);
        ASSERT_EQ(rows.size(), std::size(cases) + 1) << run.out << run.err;
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            SCOPED_TRACE(cases[i].page);
            const auto& row = rows[i + 1];
            EXPECT_EQ(row[1], *cases[i].error ? "failed" : "ok");
            EXPECT_EQ(row[9], cases[i].error);
            if (row[1] == "ok") {
                EXPECT_EQ(MiddleColour(folder / row[2]), cases[i].colour);
            }
        }
    }
}

// Each page's own quality for a target, against a search of every quality made here from the
// miniature the batch wrote (a BMP file holds it exactly): it meets the target and its neighbour
// does not (where the curve crosses the target once, that is the lowest or highest quality there
// is); a page that no quality fits fails.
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
        EXPECT_EQ(row[11], std::to_string(quality)) << name;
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
        const int answer = std::stoi(rows[i + 1].at(11));
        EXPECT_GE(page.ssim.at(answer), 0.95) << pages[i];
        EXPECT_TRUE(answer == 0 || page.ssim[answer - 1] < 0.95) << pages[i] << " " << answer;
        int lowest = 0;
        while (page.ssim[lowest] < 0.95)
            ++lowest;
        if (std::all_of(page.ssim.begin() + lowest, page.ssim.end(),
                        [](double ssim) { return ssim >= 0.95; })) {
            EXPECT_EQ(answer, lowest) << pages[i];
        }
        check_row(rows[i + 1], pages[i], answer);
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
    const int highest = std::stoi(budget_rows[2].at(11));
    EXPECT_LE(found["plain"].bytes.at(highest), budget);
    EXPECT_TRUE(highest == 100 || found["plain"].bytes[highest + 1] > budget) << highest;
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
        {"--batch", "-o", "out", "--resume", "http://127.0.0.1:9/"},
        {"--batch", "-o", "out", "-q", "50", "--target-ssim", "0.9", "http://127.0.0.1:9/"},
        {"--batch", "-o", "out", "--format", "auto", "-q", "50", "http://127.0.0.1:9/"},
        {"--batch", "-o", "out", "--format", "png", "http://127.0.0.1:9/"},
    };
    const std::vector<std::string> named = {
        "-q",           "--pane", "--jobs",   "--batch",       "--input",       "--report",
        "--frobnicate", "-o",     "--resume", "--target-ssim", "--format auto", "--format"};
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

// The page of QueryAddresses: one page, which the query does not choose.
std::map<std::string, std::string> QueryPages() {
    return {{"/p.html", TestPage("#f4f0e0")}};
}

// Addresses that look alike, told apart by their query: enough of them that a run is still going
// when it is interrupted.
std::vector<std::string> QueryAddresses(const LocalServer& server, int count) {
    std::vector<std::string> addresses;
    for (int i = 0; i < count; ++i)
        addresses.push_back(server.Url("/p.html?n=" + std::to_string(i)));
    return addresses;
}

std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

std::size_t LineCount(const std::string& path) {
    const std::string text = ReadText(path);
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The rows of the report at folder/report, checked against the files: a well-formed CSV whose
// every row is an ok row of an address of the list, in input order when ordered, naming files
// that are there, each as long as the row says.
std::vector<std::vector<std::string>> CheckedRows(const TempDir& folder, const std::string& report,
                                                  const std::vector<std::string>& addresses,
                                                  bool ordered) {
    const std::string text = ReadText(folder / report);
    EXPECT_TRUE(text.empty() || text.back() == '\n');
    auto rows = CsvRows(text);
    EXPECT_FALSE(rows.empty());
    if (rows.empty()) return rows;
    EXPECT_EQ(rows[0][0], "url");
    rows.erase(rows.begin());
    std::size_t next = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row));
        EXPECT_EQ(row.size(), kReportColumns);
        if (row.size() != kReportColumns) continue;
        const auto at = std::find(addresses.begin(), addresses.end(), row[0]);
        EXPECT_NE(at, addresses.end());
        if (ordered) {
            EXPECT_GE(static_cast<std::size_t>(at - addresses.begin()), next);
            next = static_cast<std::size_t>(at - addresses.begin()) + 1;
        }
        EXPECT_EQ(row[1], "ok") << row[9];
        std::error_code error;
        EXPECT_EQ(std::to_string(fs::file_size(folder / row[2], error)), row[3]);
        EXPECT_EQ(std::to_string(fs::file_size(folder / row[4], error)), row[5]);
    }
    return rows;
}

// The addresses of the rows of a JSON Lines file, as Python's json module reads its lines (a line
// that is not whole JSON fails the test).
std::vector<std::string> JsonLinesUrls(const std::string& path) {
    std::vector<std::string> urls;
    for (const std::vector<JsonMember>& row : ReadJsonLinesWithPython(path))
        urls.push_back(row.at(0).value);
    return urls;
}

// Whether all of processes have ended (a process that ended but was not waited for counts), within
// a few seconds.
bool AllEnded(const std::vector<pid_t>& processes) {
    for (int tries = 0; tries < 100; ++tries) {
        bool running = false;
        for (const pid_t process : processes) {
            const std::string stat = ReadText("/proc/" + std::to_string(process) + "/stat");
            const std::size_t close = stat.rfind(')');
            running = running || (close != std::string::npos && stat[close + 2] != 'Z');
        }
        if (!running) return true;
        usleep(50000);
    }
    return false;
}

// The folders of X servers in folder.
std::vector<std::string> DisplayFolders(const std::string& folder) {
    std::vector<std::string> found;
    for (const std::string& name : FileNames(folder))
        if (name.starts_with("snapvane-display-")) found.push_back(name);
    return found;
}

// Points the programs started meanwhile at a runtime folder of the test's own, where the X
// server's folder goes.
class RuntimeFolder {
public:
    explicit RuntimeFolder(const std::string& folder) {
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) old_ = old;
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    }
    ~RuntimeFolder() {
        if (old_)
            setenv("XDG_RUNTIME_DIR", old_->c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }

private:
    std::optional<std::string> old_;
};

// SIGINT, SIGTERM and SIGHUP in the middle of a run: no page after, the pages drawn written and
// reported, the report in input order with a row for each page whose files are there and none
// else, no temporary file, the X server and the engine gone, and the status 128 + the signal.
TEST(BatchProgramTest, AnInterruptedRunEndsInGoodOrder) {
    const int count = 1500;
    LocalServer server(QueryPages());
    const std::vector<std::string> addresses = QueryAddresses(server, count);
    const struct {
        int signal;
        int status;
        bool to_group; // as Ctrl+C at a terminal: to the engine's processes as well
    } cases[] = {
        {SIGINT, 130, false}, {SIGTERM, 143, false}, {SIGHUP, 129, false}, {SIGINT, 130, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.to_group ? " to the group" : ""));
        TempDir folder;
        RuntimeFolder runtime(folder / "run");
        WriteText(folder / "list.txt", Lines(addresses));
        std::vector<pid_t> helpers;
        bool sent = false;
        const Outcome run = RunSnapvane(
            {"--batch", "-j", "2", "-i", "list.txt", "-o", "out", "--report", "out/report.csv"},
            folder.Path(), "", [&](pid_t pid) {
                if (sent || LineCount(folder / "out/report.csv") < 12) return;
                helpers = DescendantsOf(pid);
                sent = kill(c.to_group ? -pid : pid, c.signal) == 0;
            });
        ASSERT_TRUE(sent);
        EXPECT_EQ(run.status, c.status) << run.err;
        const auto rows = CheckedRows(folder, "out/report.csv", addresses, true);
        EXPECT_GE(rows.size(), 11u);
        EXPECT_LT(rows.size(), addresses.size());
        std::vector<std::string> expected = {"report.csv"};
        for (const auto& row : rows)
            for (const std::string& file : {row[2], row[4]})
                expected.push_back(fs::path(file).filename().string());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(FileNames(folder / "out"), expected);
        EXPECT_GE(helpers.size(), 2u); // the X server and the engine's processes at least
        EXPECT_TRUE(AllEnded(helpers));
        EXPECT_EQ(DisplayFolders(folder / "run"), std::vector<std::string>{});
    }
}

// A run that crashes (SIGTRAP: how the engine's fatal errors end) takes its X server and the
// server's folder with it, and ends by the crash's signal.
TEST(BatchProgramTest, ACrashTakesTheXServerWithIt) {
    const int count = 300;
    LocalServer server(QueryPages());
    for (const int signal_number : {SIGSEGV, SIGABRT, SIGTRAP}) {
        SCOPED_TRACE(strsignal(signal_number));
        TempDir folder;
        RuntimeFolder runtime(folder / "run");
        WriteText(folder / "list.txt", Lines(QueryAddresses(server, count)));
        std::vector<pid_t> servers;
        const Outcome run = RunSnapvane(
            {"--batch", "-j", "2", "-i", "list.txt", "-o", "out", "--report", "out/report.csv"},
            folder.Path(), "", [&](pid_t pid) {
                if (!servers.empty() || LineCount(folder / "out/report.csv") < 3) return;
                servers = DescendantsOf(pid, "Xvfb");
                kill(pid, signal_number);
            });
        ASSERT_EQ(servers.size(), 1u);
        EXPECT_EQ(run.status, -1); // ended by the signal
        EXPECT_TRUE(AllEnded(servers));
        EXPECT_EQ(DisplayFolders(folder / "run"), std::vector<std::string>{});
    }
}

// A run whose X server goes away (killed here) stops as an interrupted run does, saying why: the
// status 1, the report in input order with a row for each page whose files are there and no
// picture without one, the contact sheet with the same pages and saying the run stopped, and the
// server's folder removed. With many panes the toolkit and the engine meet the loss in more places
// (panes taken down, page processes starting as the server goes) than with two.
TEST(BatchProgramTest, ALostXServerStopsTheRunSayingSo) {
    const int count = 300;
    LocalServer server(QueryPages());
    const std::vector<std::string> addresses = QueryAddresses(server, count);
    for (const char* jobs : {"2", "15"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        TempDir folder;
        RuntimeFolder runtime(folder / "run");
        WriteText(folder / "list.txt", Lines(addresses));
        std::vector<pid_t> servers;
        const Outcome run =
            RunSnapvane({"--batch", "-j", jobs, "-i", "list.txt", "-o", "out", "--report",
                         "out/report.csv", "--html", "out/sheet.html"},
                        folder.Path(), "", [&](pid_t pid) {
                            if (!servers.empty() || LineCount(folder / "out/report.csv") < 12)
                                return;
                            servers = DescendantsOf(pid, "Xvfb");
                            for (const pid_t x_server : servers)
                                kill(x_server, SIGKILL);
                        });
        ASSERT_EQ(servers.size(), 1u);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find("snapvane: the X server of display :"), std::string::npos)
            << run.err;
        const auto rows = CheckedRows(folder, "out/report.csv", addresses, true);
        EXPECT_GE(rows.size(), 11u);
        EXPECT_LT(rows.size(), addresses.size());
        std::set<std::string> named;
        for (const auto& row : rows)
            named.insert(fs::path(row[4]).filename().string());
        std::set<std::string> pictures;
        for (const auto& entry : fs::directory_iterator(folder / "out"))
            if (entry.path().extension() == ".jpg") pictures.insert(entry.path().filename());
        EXPECT_EQ(pictures, named);
        const std::string sheet = ReadText(folder / "out/sheet.html");
        EXPECT_NE(sheet.find("class=\"state stopped\""), std::string::npos);
        for (const auto& row : rows)
            EXPECT_NE(sheet.find(fs::path(row[4]).filename().string()), std::string::npos)
                << row[4];
        EXPECT_EQ(DisplayFolders(folder / "run"), std::vector<std::string>{});
    }
}

// A run killed outright leaves a report that holds for the files it names; --resume then does
// what is missing or not whole, removes what the killed run left behind, and writes the whole
// report in input order.
TEST(BatchProgramTest, AKilledRunResumesWhereItStopped) {
    const int count = 300;
    LocalServer server(QueryPages());
    const std::vector<std::string> addresses = QueryAddresses(server, count);
    TempDir folder;
    RuntimeFolder runtime(folder / "run");
    WriteText(folder / "list.txt", Lines(addresses));
    const std::vector<std::string> args = {"--batch",
                                           "-j",
                                           "2",
                                           "-i",
                                           "list.txt",
                                           "-o",
                                           "out",
                                           "--report",
                                           "out/report.csv",
                                           "--jsonl",
                                           "out/rows.jsonl"};
    bool killed = false;
    const Outcome first = RunSnapvane(args, folder.Path(), "", [&](pid_t pid) {
        if (!killed && LineCount(folder / "out/report.csv") >= 40) killed = kill(pid, SIGKILL) == 0;
    });
    ASSERT_TRUE(killed);
    EXPECT_EQ(first.status, -1);
    const auto kept = CheckedRows(folder, "out/report.csv", addresses, false);
    ASSERT_GE(kept.size(), 39u);
    ASSERT_LT(kept.size(), addresses.size());
    // The JSON Lines too hold whole rows only, each a row the report has (the kill may have come
    // between the two).
    const std::vector<std::string> json_urls = JsonLinesUrls(folder / "out/rows.jsonl");
    EXPECT_GE(json_urls.size() + 1, kept.size());
    for (const std::string& url : json_urls)
        EXPECT_TRUE(std::any_of(kept.begin(), kept.end(), [&](const auto& row) {
            return row[0] == url;
        })) << url;
    EXPECT_EQ(DisplayFolders(folder / "run").size(), 1u); // SIGKILL leaves no time to remove it
    // What else a kill can leave: a temporary file, and a file that is not whole (here cut short).
    WriteText(folder / "out/.snapvane-aB3dE9", "half a picture");
    const std::string cut = folder / kept[0][4];
    const std::vector<std::uint8_t> whole = ReadBytes(cut);
    fs::resize_file(cut, whole.size() / 2);

    std::vector<std::string> resume = args;
    resume.push_back("--resume");
    const Outcome second = RunSnapvane(resume, folder.Path());
    EXPECT_EQ(second.status, 0) << second.err;
    const auto rows = CheckedRows(folder, "out/report.csv", addresses, true);
    ASSERT_EQ(rows.size(), addresses.size());
    EXPECT_EQ(JsonLinesUrls(folder / "out/rows.jsonl"), addresses);
    EXPECT_EQ(ReadBytes(cut), whole);
    // Only the pages without a row that holds were done again.
    const std::string redone = std::to_string(addresses.size() - kept.size() + 1);
    EXPECT_NE(second.err.find(redone + "/" + redone + " ok"), std::string::npos) << second.err;
    // The pictures, the report and the JSON Lines: no temporary file.
    EXPECT_EQ(FileNames(folder / "out").size(), 2 * addresses.size() + 2);
    EXPECT_EQ(DisplayFolders(folder / "run"), std::vector<std::string>{});
}

// The program loads its front ends only when it needs one. Without them beside it, what needs
// neither the toolkit nor the engine still works, and the batch says what is missing and ends
// its X server.
TEST(BatchProgramTest, WithoutItsFrontEndsTheProgramSaysWhatIsMissing) {
    TempDir folder;
    RuntimeFolder runtime(folder / "run");
    const std::string program = folder / "snapvane";
    fs::copy_file(SNAPVANE_BINARY, program);
    const Outcome version = RunProgram(program, {"--version"}, folder.Path());
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "snapvane " SNAPVANE_PROJECT_VERSION "\n");
    const Outcome batch = RunProgram(program, {"--batch", "http://127.0.0.1:9/"}, folder.Path());
    EXPECT_EQ(batch.status, 1);
    EXPECT_NE(batch.err.find("snapvane-front-ends.so"), std::string::npos) << batch.err;
    EXPECT_EQ(batch.out, "");
    EXPECT_EQ(DisplayFolders(folder / "run"), std::vector<std::string>{});
}

// A run removes the X server folders that runs killed before could not, and never that of a run
// still alive: the other run's pages would lose their way to its display.
TEST(BatchProgramTest, ARunRemovesOnlyTheDisplayFoldersLeftOver) {
    const int count = 200;
    LocalServer server(QueryPages());
    const std::vector<std::string> addresses = QueryAddresses(server, count);
    TempDir folder, other;
    RuntimeFolder runtime(folder / "run");
    // Left over by a killed run: a lock nobody holds. Of the kind without a lock, just made: it may
    // be a run starting, so it stays.
    for (const std::string name : {"snapvane-display-dead01", "snapvane-display-young"}) {
        fs::create_directories(folder / ("run/" + name));
        WriteText(folder / ("run/" + name + "/Xauthority"), "cookie");
    }
    WriteText(folder / "run/snapvane-display-dead01/lock", "");
    WriteText(folder / "list.txt", Lines(addresses));
    std::string living;
    Outcome second;
    const Outcome first = RunSnapvane(
        {"--batch", "-j", "2", "-i", "list.txt", "-o", "out", "--report", "out/report.csv"},
        folder.Path(), "", [&](pid_t) {
            if (!living.empty() || LineCount(folder / "out/report.csv") < 5) return;
            for (const std::string& name : DisplayFolders(folder / "run"))
                if (name != "snapvane-display-dead01" && name != "snapvane-display-young")
                    living = name;
            second = RunSnapvane({"--batch", addresses[0]}, other.Path());
            EXPECT_TRUE(fs::exists(folder / ("run/" + living + "/Xauthority")));
        });
    ASSERT_FALSE(living.empty());
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(CheckedRows(folder, "out/report.csv", addresses, true).size(), addresses.size());
    EXPECT_EQ(DisplayFolders(folder / "run"), std::vector<std::string>{"snapvane-display-young"});
}

// A full output folder: each page that cannot be written fails its row and leaves no file, the
// folder's being full is said once, and the status is that of failed pages.
TEST(BatchProgramTest, AFullOutputFolderIsSaidOnce) {
    const int count = 12;
    LocalServer server(QueryPages());
    const std::vector<std::string> addresses = QueryAddresses(server, count);
    TempDir folder;
    fs::create_directories(folder / "out");
    TmpfsMount disk(folder / "out", "150k");
    if (!disk.Error().empty()) GTEST_SKIP() << "no small file system to fill: " << disk.Error();
    std::vector<std::string> args = {"--batch", "-j", "1", "-o", "out", "--report", "report.csv"};
    args.insert(args.end(), addresses.begin(), addresses.end());
    const Outcome run = RunSnapvane(args, folder.Path());
    EXPECT_EQ(run.status, 1) << run.err;
    const std::string full = "snapvane: the output folder 'out' is full";
    EXPECT_NE(run.err.find(full), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(full), run.err.rfind(full));
    const auto rows = CsvRows(ReadText(folder / "report.csv"));
    ASSERT_EQ(rows.size(), addresses.size() + 1);
    std::vector<std::string> written;
    std::size_t failed = 0;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].size(), kReportColumns);
        if (rows[i][1] == "ok") {
            written.push_back(fs::path(rows[i][2]).filename().string());
            written.push_back(fs::path(rows[i][4]).filename().string());
            continue;
        }
        ++failed;
        EXPECT_TRUE(rows[i][9].ends_with("No space left on device")) << rows[i][9];
    }
    EXPECT_GE(written.size(), 2u);
    EXPECT_GE(failed, 1u);
    std::sort(written.begin(), written.end());
    EXPECT_EQ(FileNames(folder / "out"), written);
}

// A report on a disk that fills up during the run (here another program's file fills it once the
// report has its first rows): the room the report keeps for the rows to come holds a row for every
// page, so nothing is lost; only the rewrite in input order at the end finds no room, which the
// program says with a status of its own.
TEST(BatchProgramTest, AReportOnADiskThatFillsUpKeepsARowForEveryPage) {
    const int count = 60;
    LocalServer server(QueryPages());
    const std::vector<std::string> addresses = QueryAddresses(server, count);
    TempDir folder;
    fs::create_directories(folder / "reports");
    TmpfsMount disk(folder / "reports", "64k");
    if (!disk.Error().empty()) GTEST_SKIP() << "no small file system to fill: " << disk.Error();
    std::vector<std::string> args = {"--batch",           "-j", "2", "-o", "out", "--report",
                                     "reports/report.csv"};
    args.insert(args.end(), addresses.begin(), addresses.end());
    bool filled = false;
    const Outcome run = RunSnapvane(args, folder.Path(), "", [&](pid_t) {
        if (filled || LineCount(folder / "reports/report.csv") < 3) return;
        std::ofstream filler(folder / "reports/filler", std::ios::binary);
        const std::string block(4096, 'x');
        for (int i = 0; i < 64 && filler; ++i)
            filler.write(block.data(), block.size()).flush();
        filled = true;
    });
    ASSERT_TRUE(filled);
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_NE(run.err.find("snapvane: the report could not be written: Cannot create file "
                           "\"reports/report.csv\". No space left on device"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(FileNames(folder / "out").size(), 2 * addresses.size());
    const auto rows = CheckedRows(folder, "reports/report.csv", addresses, false);
    EXPECT_EQ(rows.size(), addresses.size());
    EXPECT_EQ(FileNames(folder / "reports"),
              (std::vector<std::string>{"filler", "report.csv"})); // no temporary file
}

// A disk without room for the rows to come: the run is refused before any page, and the report of
// an earlier run there stays as it was, where it was cut short of its rows.
TEST(BatchProgramTest, AReportWithoutRoomForItsRowsKeepsTheEarlierOne) {
    LocalServer server(QueryPages());
    const std::vector<std::string> addresses = QueryAddresses(server, 60);
    TempDir folder;
    fs::create_directories(folder / "reports");
    TmpfsMount disk(folder / "reports", "16k");
    if (!disk.Error().empty()) GTEST_SKIP() << "no small file system to fill: " << disk.Error();
    std::string earlier = "url,status,bmp_file,bmp_bytes,jpeg_file,jpeg_bytes,jpeg_percent,psnr_db,"
                          "ssim,error,waited_ms,quality,settings,http_status,final_url,title,"
                          "phash\n";
    for (int i = 0; i < 30; ++i)
        earlier += "http://127.0.0.1:9/" + std::to_string(i) + ",failed,,,,,,,,Refused,,,,,,,\n";
    WriteText(folder / "reports/report.csv", earlier);
    std::vector<std::string> args = {"--batch", "-o", "out", "--report", "reports/report.csv"};
    args.insert(args.end(), addresses.begin(), addresses.end());
    const Outcome run = RunSnapvane(args, folder.Path());
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_TRUE(run.err.starts_with("snapvane: --report: Cannot create file "
                                    "\"reports/report.csv\". No space left on device for the "))
        << run.err;
    EXPECT_EQ(ReadText(folder / "reports/report.csv"), earlier);
    EXPECT_EQ(FileNames(folder / "reports"), std::vector<std::string>{"report.csv"});
    EXPECT_TRUE(FileNames(folder / "out").empty());
}

} // namespace
} // namespace snapvane::test
