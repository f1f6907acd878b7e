#include "image/bmp_file.h"
#include "image/picture_format.h"
#include "plan/output_checks.h"
#include "plan/page_plan.h"
#include "rules/file_settings.h"
#include "tests/support/temp_folder.h"
#include "tests/unit/noise_picture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace snapvane {
namespace {

namespace fs = std::filesystem;
using test::FileNames;
using test::TempDir;
using test::WriteText;

// The recipes of a list's lines: the default one, at each address.
std::vector<PageRecipe> Lines(const std::vector<std::string>& addresses) {
    std::vector<PageRecipe> lines(addresses.size());
    for (std::size_t i = 0; i < addresses.size(); ++i)
        lines[i].address = addresses[i];
    return lines;
}

// A page's two files as a run writes them, with a miniature of width x height.
struct Pictures {
    std::string bmp, jpeg;
};
Pictures PicturesOf(int width, int height, Codec codec = Codec::kJpeg) {
    const Bitmap miniature = test::NoisePicture(width, height, 5);
    const std::vector<std::uint8_t> bmp = EncodeBmp(miniature),
                                    picture = EncodePicture(miniature, {{.codec = codec}, 75});
    return {{bmp.begin(), bmp.end()}, {picture.begin(), picture.end()}};
}

PageRecipe At(const std::string& address) {
    return Lines({address}).at(0);
}

BatchOptions Options(const std::string& output, const std::string& report = "-",
                     bool resume = false) {
    BatchOptions options;
    options.output_folder = output;
    options.report = report;
    options.resume = resume;
    return options;
}

TEST(PagePlan, EachAddressOnceWithItsFilesInTheOutputFolder) {
    TempDir dir;
    const std::string a = "http://h/a.html", b = "http://h/b.html", c = "https://h/c";
    // A folder that is not there yet is made, and a slash at its end makes no second one.
    const PagePlan plan = PlanPages(Options(dir / "out/sub/"), Lines({a, b, a, c, b}));
    const std::string out = dir / "out/sub/";
    EXPECT_EQ(plan.pages, (std::vector<PageTask>{{At(a), out + "h_a.html.bmp", ""},
                                                 {At(b), out + "h_b.html.bmp", ""},
                                                 {At(c), out + "h_c.bmp", ""}}));
    EXPECT_EQ(PicturePath(plan.pages[2], Codec::kJpeg), out + "h_c.jpg");
    EXPECT_EQ(plan.page_of_line, (std::vector<std::size_t>{0, 1, 0, 2, 1}));
    ASSERT_EQ(plan.earlier.size(), 3u);
    for (const auto& earlier : plan.earlier)
        EXPECT_FALSE(earlier);
    EXPECT_TRUE(fs::is_directory(out));
    EXPECT_TRUE(FileNames(out).empty()); // the check that it can be written leaves nothing
}

// With --resume, a page of the earlier report is kept only when its row still holds: ok by this
// run's --accept-status too, the files this run would write, each as long as the row says and a
// whole picture of the thumbnail's size. Every other page is done again.
TEST(PagePlan, ResumeKeepsTheRowsThatStillHold) {
    const std::string plain = "http://h/p.html", with_password = "http://u:secret@h/p.html";
    const Pictures pictures = PicturesOf(120, 90), small = PicturesOf(60, 45);
    // Writes the files a row of these sizes names, the row saying their lengths.
    const auto write = [](ReportRow& row, const std::string& bmp, const std::string& jpeg) {
        WriteText(row.bmp_file, bmp);
        WriteText(row.jpeg_file, jpeg);
        row.bmp_bytes = static_cast<long long>(bmp.size());
        row.jpeg_bytes = static_cast<long long>(jpeg.size());
    };
    const struct {
        const char* name;
        std::string address;
        std::function<void(ReportRow&, const PageTask&)> change; // the row or the files
        bool resume;
        bool kept;
    } cases[] = {
        {"done, its files there", plain, [](ReportRow&, const PageTask&) {}, true, true},
        {"without --resume", plain, [](ReportRow&, const PageTask&) {}, false, false},
        {"failed", plain,
         [](ReportRow& row, const PageTask&) {
             row.ok = false;
             row.error = "Not found";
         },
         true, false},
        // Done when an earlier run accepted its status, which this run does not.
        {"done by a status now refused", plain,
         [](ReportRow& row, const PageTask&) { row.http_status = 404; }, true, false},
        {"its BMP gone", plain, [](ReportRow&, const PageTask& task) { fs::remove(task.bmp_path); },
         true, false},
        {"its JPEG shorter than the row says", plain,
         [](ReportRow&, const PageTask& task) {
             WriteText(PicturePath(task, Codec::kJpeg), "1234");
         },
         true, false},
        // Files of the row's lengths that are no longer its pictures.
        {"its JPEG zeros of its length", plain,
         [&](ReportRow& row, const PageTask&) {
             write(row, pictures.bmp, std::string(pictures.jpeg.size(), '\0'));
         },
         true, false},
        {"its BMP zeros of its length", plain,
         [&](ReportRow& row, const PageTask&) {
             write(row, std::string(pictures.bmp.size(), '\0'), pictures.jpeg);
         },
         true, false},
        {"its JPEG cut short, the row saying so", plain,
         [&](ReportRow& row, const PageTask&) {
             write(row, pictures.bmp, pictures.jpeg.substr(0, pictures.jpeg.size() - 100));
         },
         true, false},
        {"its BMP's rows cut short, the row saying so", plain,
         [&](ReportRow& row, const PageTask&) {
             write(row, pictures.bmp.substr(0, pictures.bmp.size() - 4), pictures.jpeg);
         },
         true, false},
        {"pictures of another size", plain,
         [&](ReportRow& row, const PageTask&) { write(row, small.bmp, small.jpeg); }, true, false},
        {"a JPEG of another size than its BMP", plain,
         [&](ReportRow& row, const PageTask&) { write(row, pictures.bmp, small.jpeg); }, true,
         false},
        {"its files named for another folder", plain,
         [](ReportRow& row, const PageTask&) {
             row.bmp_file = "elsewhere/h_p.html.bmp";
             row.jpeg_file = "elsewhere/h_p.html.jpg";
         },
         true, false},
        {"another address", plain,
         [](ReportRow& row, const PageTask&) { row.url = "http://h/q.html"; }, true, false},
        // The report shows the password as ***: the row is found all the same.
        {"an address with a password", with_password, [](ReportRow&, const PageTask&) {}, true,
         true},
        // A report of a version that did not say which settings made the files.
        {"no settings", plain, [](ReportRow& row, const PageTask&) { row.settings.clear(); }, true,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string report = dir / "report.csv";
        const PageTask task = PlanPages(Options(dir / "out"), Lines({c.address})).pages.at(0);
        ReportRow row;
        row.url = c.address == with_password ? "http://u:***@h/p.html" : c.address;
        row.ok = true;
        row.bmp_file = task.bmp_path;
        row.jpeg_file = PicturePath(task, Codec::kJpeg);
        write(row, pictures.bmp, pictures.jpeg);
        row.ssim = 0.9876;
        row.quality = 80;
        row.settings = FileSettings(PageRecipe{});
        c.change(row, task);
        WriteText(report, ReportHeader() + ReportLine(row));

        const PagePlan plan = PlanPages(Options(dir / "out", report, c.resume), Lines({c.address}));
        ASSERT_EQ(plan.pages, std::vector<PageTask>{task});
        ASSERT_EQ(plan.earlier.size(), 1u);
        EXPECT_EQ(plan.earlier[0].has_value(), c.kept);
        if (c.kept && plan.earlier[0]) {
            EXPECT_EQ(plan.earlier[0]->url, row.url);
            EXPECT_EQ(plan.earlier[0]->jpeg_bytes, static_cast<long long>(pictures.jpeg.size()));
            EXPECT_EQ(plan.earlier[0]->ssim, 0.9876);
            EXPECT_EQ(plan.earlier[0]->quality, 80);
        }
    }
}

// Each format's picture has its own name beside the BMP. A row of an earlier run is kept when it
// was made in the format asked for now (with auto, its picture may be in any of the three), and
// refused as made with other settings when not; a list may be none of the pictures.
TEST(PagePlan, EachFormatsPictureBesideTheBmp) {
    using Format = PageRecipe::Format;
    const struct {
        Format then;
        Codec written;
        Format now;
        bool kept;
    } cases[] = {
        {Format::Jpeg, Codec::kJpeg, Format::Jpeg, true},
        {Format::Webp, Codec::kWebp, Format::Webp, true},
        {Format::Avif, Codec::kAvif, Format::Avif, true},
        {Format::Auto, Codec::kAvif, Format::Auto, true},
        {Format::Auto, Codec::kWebp, Format::Auto, true},
        {Format::Auto, Codec::kJpeg, Format::Auto, true},
        {Format::Webp, Codec::kWebp, Format::Jpeg, false},
        {Format::Jpeg, Codec::kJpeg, Format::Avif, false},
        {Format::Auto, Codec::kWebp, Format::Webp, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(FormatName(c.then)) + ", " + CodecName(c.written) + ", now " +
                     FormatName(c.now));
        TempDir dir;
        std::vector<PageRecipe> lines = Lines({"http://h/p.html"});
        lines[0].format = c.then;
        lines[0].target_ssim = 0.95;
        const PageTask task = PlanPages(Options(dir / "out"), lines).pages.at(0);
        EXPECT_EQ(PicturePath(task, c.written),
                  dir / (std::string("out/h_p.html") + CodecExtension(c.written)));
        const Pictures pictures = PicturesOf(120, 90, c.written);
        WriteText(task.bmp_path, pictures.bmp);
        WriteText(PicturePath(task, c.written), pictures.jpeg);
        ReportRow row;
        row.url = lines[0].address;
        row.ok = true;
        row.bmp_file = task.bmp_path;
        row.bmp_bytes = static_cast<long long>(pictures.bmp.size());
        row.jpeg_file = PicturePath(task, c.written);
        row.jpeg_bytes = static_cast<long long>(pictures.jpeg.size());
        row.settings = FileSettings(lines[0]);
        WriteText(dir / "report.csv", ReportHeader() + ReportLine(row));
        lines[0].format = c.now;
        if (c.kept) {
            const PagePlan plan = PlanPages(Options(dir / "out", dir / "report.csv", true), lines);
            EXPECT_TRUE(plan.earlier.at(0).has_value());
        } else {
            EXPECT_THROW(PlanPages(Options(dir / "out", dir / "report.csv", true), lines),
                         UsageError);
        }
        // A list named as a picture the page may be written to would be lost.
        BatchOptions options = Options(dir / "out");
        options.sources.push_back({AddressSource::Kind::File, PicturePath(task, c.written)});
        if (c.now == c.then) {
            EXPECT_THROW(PlanPages(options, lines), UsageError);
        }
    }
}

// An earlier run's report with one row of address, made with the default recipe, and its files.
PageTask EarlierRun(const TempDir& dir, const std::string& address) {
    const PageTask task = PlanPages(Options(dir / "out"), Lines({address})).pages.at(0);
    const Pictures pictures = PicturesOf(120, 90);
    WriteText(task.bmp_path, pictures.bmp);
    WriteText(PicturePath(task, Codec::kJpeg), pictures.jpeg);
    ReportRow row;
    row.url = address;
    row.ok = true;
    row.bmp_file = task.bmp_path;
    row.bmp_bytes = static_cast<long long>(pictures.bmp.size());
    row.jpeg_file = PicturePath(task, Codec::kJpeg);
    row.jpeg_bytes = static_cast<long long>(pictures.jpeg.size());
    row.quality = 80;
    row.settings = FileSettings(PageRecipe{});
    WriteText(dir / "report.csv", ReportHeader() + ReportLine(row));
    return task;
}

// A resume with other settings than the report's files were made with would keep files this run
// would not make: it is refused, saying which settings differ, before anything is written.
TEST(PagePlan, ResumeRefusesOtherSettings) {
    TempDir dir;
    const std::string report = dir / "report.csv", address = "http://h/p.html";
    EarlierRun(dir, address);
    WriteText(dir / "out/.snapvane-a1B2c3", "half a picture");
    BatchOptions other = Options(dir / "out", report, true);
    PageRecipe line = At(address);
    line.quality = 30;
    line.grayscale = true;
    try {
        PlanPages(other, {line});
        ADD_FAILURE() << "no UsageError";
    } catch (const UsageError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "--resume: the report's pages were made with other settings: --quality 30 (the "
                  "report's files: 80), --grayscale yes (the report's files: no); give those "
                  "settings to resume the run, or leave out --resume to redo every page");
    }
    EXPECT_EQ(FileNames(dir / "out"),
              (std::vector<std::string>{".snapvane-a1B2c3", "h_p.html.bmp", "h_p.html.jpg"}));
    // What bounds the run is no setting of its files.
    BatchOptions bounded = Options(dir / "out", report, true);
    bounded.jobs = 1;
    bounded.page_memory_mb = 300;
    PageRecipe quick = At(address);
    quick.timeout_ms = 5000;
    EXPECT_TRUE(PlanPages(bounded, {quick}).earlier.at(0).has_value());
}

// Each setting of a page's recipe that shapes its files is compared on its own: changed alone, it
// keeps a resume from taking the earlier run's files, and the message names it.
TEST(PagePlan, ResumeComparesEachSettingOnItsOwn) {
    const struct {
        const char* differs; // what the message says, as the option is typed
        std::function<void(PageRecipe&)> change;
    } cases[] = {
        {"--quality 30 (the report's files: 80)", [](PageRecipe& r) { r.quality = 30; }},
        {"--target-ssim 0.95 (the report's files: none)",
         [](PageRecipe& r) { r.target_ssim = 0.95; }},
        {"--max-bytes 3000 (the report's files: none)", [](PageRecipe& r) { r.max_bytes = 3000; }},
        {"--grayscale yes (the report's files: no)", [](PageRecipe& r) { r.grayscale = true; }},
        {"--progressive yes (the report's files: no)", [](PageRecipe& r) { r.progressive = true; }},
        {"--format webp (the report's files: none)",
         [](PageRecipe& r) { r.format = PageRecipe::Format::Webp; }},
        {"--optimize yes (the report's files: none)", [](PageRecipe& r) { r.optimize = true; }},
        {"--pane 800x600 (the report's files: 640x480)",
         [](PageRecipe& r) {
             r.pane = {800, 600};
         }},
        {"--thumb 160x120 (the report's files: 120x90)",
         [](PageRecipe& r) {
             r.thumb = {160, 120};
         }},
        {"--capture-at load (the report's files: rest)",
         [](PageRecipe& r) { r.capture_at = PageRecipe::CaptureAt::Load; }},
        {"--rest-limit 100 (the report's files: 3000)",
         [](PageRecipe& r) { r.rest_limit_ms = 100; }},
        {"--delay 250 (the report's files: 0)", [](PageRecipe& r) { r.delay_ms = 250; }},
        {"--wait-for window.ready (the report's files: none)",
         [](PageRecipe& r) { r.wait_for = "window.ready"; }},
        {"--scale 2 (the report's files: none)", [](PageRecipe& r) { r.scale = 2; }},
        {"--full-page yes (the report's files: none)", [](PageRecipe& r) { r.full_page = true; }},
        {"--selector #main (the report's files: none)",
         [](PageRecipe& r) { r.selector = "#main"; }},
        {"--javascript @go.js (the report's files: none)",
         [](PageRecipe& r) {
             r.javascript = {"go()", "go.js"};
         }},
        {"--style p{} (the report's files: none)",
         [](PageRecipe& r) {
             r.style = {"p{}", ""};
         }},
        {"--hide .banner (the report's files: none)", [](PageRecipe& r) { r.hide = ".banner"; }},
        {"--color-scheme dark (the report's files: none)",
         [](PageRecipe& r) { r.color_scheme = PageRecipe::ColorScheme::Dark; }},
        {"--user-agent Bot (the report's files: none)",
         [](PageRecipe& r) { r.user_agent = "Bot"; }},
        {"--header Accept-Language (the report's files: none)",
         [](PageRecipe& r) {
             r.headers = {{"Accept-Language", "de"}};
         }},
        {"--cookies c.txt (the report's files: none)",
         [](PageRecipe& r) { r.cookies_file = "c.txt"; }},
        {"--proxy http://127.0.0.1:3128 (the report's files: none)",
         [](PageRecipe& r) { r.proxy.http = r.proxy.https = "http://127.0.0.1:3128"; }},
    };
    TempDir dir;
    const std::string address = "http://h/p.html";
    EarlierRun(dir, address);
    const BatchOptions resume = Options(dir / "out", dir / "report.csv", true);
    ASSERT_TRUE(PlanPages(resume, {At(address)}).earlier.at(0).has_value());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.differs);
        PageRecipe line = At(address);
        c.change(line);
        try {
            PlanPages(resume, {line});
            ADD_FAILURE() << "resumed";
        } catch (const UsageError& error) {
            EXPECT_NE(std::string(error.what()).find(c.differs), std::string::npos) << error.what();
        }
    }
}

// An address has one pair of files: on several lines, it must have one recipe.
TEST(PagePlan, AnAddressOnSeveralLinesHasOneRecipe) {
    TempDir dir;
    std::vector<PageRecipe> lines = Lines({"http://h/a", "http://h/b", "http://h/a"});
    lines[2].timeout_ms = 1000; // what bounds it counts too: the page is taken once
    try {
        PlanPages(Options(dir / "out"), lines);
        ADD_FAILURE() << "planned";
    } catch (const UsageError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "'http://h/a' is on several lines of the list with other options: it has one "
                  "pair of files; give it once, or the same options");
    }
    lines[2].timeout_ms = lines[0].timeout_ms;
    lines[2].selector = "#a b";
    try {
        PlanPages(Options(dir / "out"), lines);
        ADD_FAILURE() << "planned";
    } catch (const UsageError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "'http://h/a' is on several lines of the list with other options (--selector #a "
                  "b (its first line: none)): it has one pair of files; give it once, or the same "
                  "options");
    }
}

// A file the run reads is never one it writes: the report or the sheet that is a list (or a page's
// cookies file, script or style sheet), a list or the report that is a page's file.
TEST(PagePlan, InputsAreNeverOutputs) {
    TempDir dir;
    WriteText(dir / "list.txt", "http://h/p.html\n");
    fs::create_symlink(dir / "list.txt", dir / "link.txt");
    const struct {
        const char* name;
        std::string list, report, html;
        std::string error; // "" for none
    } cases[] = {
        {"report is the list", "list.txt", "list.txt", "",
         "--report '$/list.txt' is the list that --input '$/list.txt' reads"},
        {"report is a link to the list", "list.txt", "link.txt", "",
         "--report '$/link.txt' is the list that --input '$/list.txt' reads"},
        {"sheet is the list", "list.txt", "-", "list.txt",
         "--html '$/list.txt' is the list that --input '$/list.txt' reads"},
        {"report is a page's JPEG", "list.txt", "out/h_p.html.jpg", "",
         "--report '$/out/h_p.html.jpg' is the file '$/out/h_p.html.jpg' that the run writes, the "
         "JPEG of http://h/p.html"},
        {"list is a page's BMP", "out/h_p.html.bmp", "-", "",
         "--input '$/out/h_p.html.bmp' is the file '$/out/h_p.html.bmp' that the run writes, the "
         "BMP of http://h/p.html"},
        {"report is the cookies file", "list.txt", "cookies.txt", "",
         "--report '$/cookies.txt' is the cookies file that --cookies '$/cookies.txt' reads"},
        {"sheet is the script", "list.txt", "-", "script.js",
         "--html '$/script.js' is the script that --javascript '$/script.js' reads"},
        {"report is the style sheet", "list.txt", "style.css", "",
         "--report '$/style.css' is the style sheet that --style '$/style.css' reads"},
        {"all apart", "list.txt", "report.csv", "sheet.html", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BatchOptions options = Options(dir / "out", dir / c.report);
        if (c.report == "-") options.report = "-";
        if (!c.html.empty()) options.html = dir / c.html;
        options.sources = {{AddressSource::Kind::File, dir / c.list}};
        std::vector<PageRecipe> lines = Lines({"http://h/p.html"});
        lines[0].cookies_file = dir / "cookies.txt";
        lines[0].javascript.file = dir / "script.js";
        lines[0].style.file = dir / "style.css";
        std::string error;
        try {
            PlanPages(options, lines);
        } catch (const UsageError& failure) {
            error = failure.what();
        }
        std::string expected = c.error;
        for (auto at = expected.find('$'); at != std::string::npos; at = expected.find('$'))
            expected.replace(at, 1, dir.Path());
        EXPECT_TRUE(expected.empty() ? error.empty() : error.starts_with(expected)) << error;
        // Refused before anything is made.
        EXPECT_EQ(fs::exists(dir / "out"), expected.empty());
        fs::remove_all(dir / "out");
    }
}

// What a run ended while writing left (a file named as the atomic writer names its new files)
// goes with --resume; nothing else does, and nothing at all without it.
TEST(PagePlan, ResumeRemovesTheFilesAnEndedRunLeftHalfWritten) {
    for (const bool resume : {false, true}) {
        SCOPED_TRACE(resume ? "resume" : "a new run");
        TempDir dir;
        const std::string out = dir / "out";
        fs::create_directories(out + "/.snapvane-Folder");
        for (const char* name : {".snapvane-aB3dE9", ".snapvane-000000", ".snapvane-aB3dE",
                                 ".snapvane-aB3dE99", "_snapvane-aB3dE9", "h_p.html.bmp"})
            WriteText(out + "/" + name, "x");
        WriteText(dir / "report.csv", ReportHeader());
        PlanPages(Options(out, dir / "report.csv", resume), Lines({"http://h/p.html"}));
        const std::vector<std::string> kept = {".snapvane-Folder", ".snapvane-aB3dE",
                                               ".snapvane-aB3dE99", "_snapvane-aB3dE9",
                                               "h_p.html.bmp"};
        const std::vector<std::string> all = {
            ".snapvane-000000",  ".snapvane-Folder", ".snapvane-aB3dE", ".snapvane-aB3dE9",
            ".snapvane-aB3dE99", "_snapvane-aB3dE9", "h_p.html.bmp"};
        EXPECT_EQ(FileNames(out), resume ? kept : all);
    }
}

// The output folder and the report's place are checked before anything is made.
TEST(PagePlan, DestinationsAreCheckedBeforeAnythingIsMade) {
    const struct {
        const char* name;
        std::string output; // under the test's folder
        std::string report; // under the test's folder, or "-"
        bool resume;
        std::string error; // the beginning of UsageError's message; "" for none
        bool output_made;
        std::string html = "";  // the contact sheet, under the test's folder
        std::string jsonl = ""; // the JSON Lines, under the test's folder, or "-"
    } cases[] = {
        {"report beside the output", "out", "report.csv", false, "", true},
        {"report in the output folder to be made", "out", "out/report.csv", true, "", true},
        {"output is a file", "file", "-", false, "--output: '$/file' is not a folder", false},
        {"output under a file", "file/out", "-", false,
         "--output: cannot make the folder '$/file/out': ", false},
        {"report is a folder", "out", "folder", false, "--report: '$/folder' is a folder", false},
        {"report's folder missing", "out", "missing/report.csv", false,
         "--report: there is no folder '$/missing'", false},
        {"resume without a report", "out", "-", true,
         "--resume needs the report of the run to resume (--report FILE or --jsonl FILE)", false},
        {"resume from a FIFO", "out", "fifo", true,
         "--resume needs the report of the run to resume (--report FILE or --jsonl FILE), not a "
         "special file",
         false},
        {"report through a link to a missing folder", "out", "link.csv", false,
         "--report: there is no folder '$/missing'", false},
        {"sheet in the output folder to be made", "out", "-", false, "", true, "out/s.html"},
        {"sheet is the report", "out", "r.csv", false, "--html: '$/r.csv' is the report's file too",
         false, "r.csv"},
        {"sheet's folder missing", "out", "-", false, "--html: there is no folder '$/missing'",
         false, "missing/s.html"},
        {"resume from the JSON Lines", "out", "-", true, "", true, "", "rows.jsonl"},
        {"resume from JSON Lines on standard output", "out", "", true,
         "--resume needs the report of the run to resume (--report FILE or --jsonl FILE)", false,
         "", "-"},
        {"JSON Lines are the report", "out", "r.csv", false,
         "--jsonl: '$/r.csv' is the report's file too", false, "", "r.csv"},
        {"the sheet is the JSON Lines", "out", "-", false,
         "--html: '$/r.jsonl' is the JSON Lines' file too", false, "r.jsonl", "r.jsonl"},
        {"JSON Lines' folder missing", "out", "-", false, "--jsonl: there is no folder '$/missing'",
         false, "", "missing/r.jsonl"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteText(dir / "file", "x");
        fs::create_directory(dir / "folder");
        ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
        fs::create_symlink(dir / "missing/report.csv", dir / "link.csv");
        const std::string report = c.report == "-" || c.report.empty() ? c.report : dir / c.report;
        BatchOptions options = Options(dir / c.output, report, c.resume);
        if (!c.html.empty()) options.html = dir / c.html;
        if (!c.jsonl.empty()) options.jsonl = c.jsonl == "-" ? "-" : dir / c.jsonl;
        std::string error;
        try {
            CheckDestinations(options);
        } catch (const UsageError& failure) {
            error = failure.what();
        }
        std::string expected = c.error;
        if (const auto at = expected.find('$'); at != std::string::npos)
            expected.replace(at, 1, dir.Path());
        if (expected.empty()) {
            EXPECT_EQ(error, "");
        } else {
            EXPECT_TRUE(error.starts_with(expected)) << error;
        }
        EXPECT_EQ(fs::is_directory(dir / c.output), c.output_made);
    }
}

} // namespace
} // namespace snapvane
