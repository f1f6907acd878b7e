// Where the files of the batch and of the join go when their paths lead elsewhere: into special
// files as they are, through symbolic links to the files they name. The built program, with no
// display of its own.
#include "tests/gui/batch_support.h"
#include "tests/gui/gui_support.h"
#include "tests/support/local_server.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace snapvane::test {
namespace {

namespace fs = std::filesystem;

const std::string kPage = "data:text/html,<body style='background:%2330a040'>";

// Reads what writers put into a FIFO, from before the first comes until it goes.
class FifoReader {
public:
    explicit FifoReader(const std::string& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)),
          thread_([this] { Read(); }) {}
    ~FifoReader() {
        if (thread_.joinable()) Text();
    }
    FifoReader(const FifoReader&) = delete;
    FifoReader& operator=(const FifoReader&) = delete;

    // All that was written. A writer that never came (or wrote elsewhere) is stood in for, so that
    // the reading ends: through the reader's own descriptor, whatever is at the path now.
    std::string Text() {
        if (!done_)
            ::close(::open(("/proc/self/fd/" + std::to_string(fd_)).c_str(),
                           O_WRONLY | O_NONBLOCK | O_CLOEXEC));
        thread_.join();
        // And what writers that came after the first left in the pipe.
        char buffer[4096];
        for (ssize_t got; (got = ::read(fd_, buffer, sizeof buffer)) > 0;)
            text_.append(buffer, static_cast<std::size_t>(got));
        ::close(fd_);
        return text_;
    }

private:
    void Read() {
        // Until a writer has come and gone, a reader of a FIFO is not at its end.
        pollfd wait{fd_, POLLIN, 0};
        for (char buffer[4096];;) {
            if (::poll(&wait, 1, -1) < 0 && errno != EINTR) break;
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got > 0) text_.append(buffer, static_cast<std::size_t>(got));
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) break;
        }
        done_ = true;
    }

    int fd_;
    std::string text_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// How many times text holds part.
std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// A special file at the report's or the sheet's path, of the batch or of the join, is written into
// as it is, once, whole: a device stays the device (a full one makes a report not written), a FIFO
// that is read gets one report or one sheet, and standard output by its name gets the report.
TEST(BatchOutputsTest, SpecialFilesAreWrittenIntoAsTheyAre) {
    if (::geteuid() != 0) GTEST_SKIP() << "making devices needs root";
    enum class Special { Null, Full, Fifo, StandardOutput };
    const std::string report = "url,status,", sheet = "<!DOCTYPE html>";
    const std::vector<std::string> batch = {"--batch", "-o", "out", kPage};
    const std::vector<std::string> join = {"--join", "-i", "list.txt", "r.csv"};
    const struct {
        const char* name;
        Special special;
        std::vector<std::string> run;
        std::string option; // given the special file
        int status;
        std::string once; // what the FIFO or standard output holds: one report, or one sheet
    } cases[] = {
        {"the report into a device", Special::Null, batch, "--report", 0, ""},
        {"the sheet into a device", Special::Null, batch, "--html", 0, ""},
        {"the report into a full device", Special::Full, batch, "--report", 3, ""},
        {"the report into a FIFO", Special::Fifo, batch, "--report", 0, report},
        {"the sheet into a FIFO", Special::Fifo, batch, "--html", 0, sheet},
        {"the report into standard output", Special::StandardOutput, batch, "--report", 0, report},
        {"the joined report into a FIFO", Special::Fifo, join, "--report", 1, report},
        {"the joined sheet into a FIFO", Special::Fifo, join, "--html", 1, sheet},
        {"the joined report into a full device", Special::Full, join, "--report", 3, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        WriteText(folder / "list.txt", "http://127.0.0.1:9/a\n");
        WriteText(folder / "r.csv",
                  "url,status,bmp_file,bmp_bytes,jpeg_file,jpeg_bytes,jpeg_percent,"
                  "psnr_db,ssim,error,waited_ms,quality,settings\n"
                  "http://127.0.0.1:9/a,failed,,,,,,,,Connection refused,,,\n");
        std::string special = folder / "special";
        if (c.special == Special::Null || c.special == Special::Full) {
            ASSERT_EQ(::mknod(special.c_str(), S_IFCHR | 0600,
                              makedev(1, c.special == Special::Null ? 3 : 7)),
                      0);
        } else if (c.special == Special::Fifo) {
            ASSERT_EQ(::mkfifo(special.c_str(), 0600), 0);
        } else {
            special = "/dev/stdout";
        }
        std::optional<FifoReader> reader;
        if (c.special == Special::Fifo) reader.emplace(special);
        std::vector<std::string> args = c.run;
        args.insert(args.begin() + 1, {c.option, special});

        const Outcome run = RunSnapvane(args, folder.Path());
        EXPECT_EQ(run.status, c.status) << run.err;
        if (c.status == 3) {
            EXPECT_NE(run.err.find(special + "\". No space left on device"), std::string::npos)
                << run.err;
        }
        const std::string into = reader                                 ? reader->Text()
                                 : c.special == Special::StandardOutput ? run.out
                                                                        : "";
        if (!c.once.empty()) {
            EXPECT_EQ(Count(into, c.once), 1u) << into;
            EXPECT_TRUE(into.starts_with(c.once)) << into;
            if (c.once == report) {
                EXPECT_EQ(Count(into, "\n"), 2u) << into;
            }
            if (c.once == sheet) {
                EXPECT_TRUE(into.ends_with("</html>\n"));
            }
        }
        if (c.special != Special::StandardOutput) {
            struct stat info {};
            ASSERT_EQ(::stat(special.c_str(), &info), 0);
            EXPECT_EQ(c.special == Special::Fifo ? S_ISFIFO(info.st_mode) : S_ISCHR(info.st_mode),
                      true);
        }
        for (const std::string& name : FileNames(folder.Path()))
            EXPECT_FALSE(name.starts_with(".snapvane-")) << name;
    }
}

// A symbolic link at a path the batch writes (a page's picture, the report, the sheet) is followed
// to the file it names, for writing as for reading: the link stays a link and its file gets the
// bytes, and a resume reads the report and finds the pictures through the same links, keeping the
// page done.
TEST(BatchOutputsTest, LinksAtTheOutputsLeadToTheirFiles) {
    LocalServer server({{"/a.html", BlockPage({{0, 0, 640, 480, "#30a040"}})}});
    TempDir folder;
    fs::create_directories(folder / "out");
    fs::create_directories(folder / "kept");
    const std::vector<std::pair<std::string, std::string>> links = {
        {"out/127.0.0.1_a.html.bmp", "../kept/a.bmp"},
        {"out/127.0.0.1_a.html.jpg", "../kept/a.jpg"},
        {"report.csv", "kept/report.csv"},
        {"sheet.html", folder / "kept/sheet.html"}};
    for (const auto& [link, target] : links)
        fs::create_symlink(target, folder / link);
    std::vector<std::string> args = {"--batch",    "-o",     "out",        "--report",
                                     "report.csv", "--html", "sheet.html", server.Url("/a.html")};
    const Outcome first = RunSnapvane(args, folder.Path());
    ASSERT_EQ(first.status, 0) << first.err;
    for (const auto& [link, target] : links)
        EXPECT_TRUE(fs::is_symlink(folder / link)) << link;
    EXPECT_EQ(FileNames(folder / "kept"),
              (std::vector<std::string>{"a.bmp", "a.jpg", "report.csv", "sheet.html"}));
    EXPECT_EQ(fs::file_size(folder / "kept/a.bmp"), 32454u);
    const std::vector<std::uint8_t> jpeg = ReadBytes(folder / "kept/a.jpg");
    ASSERT_GE(jpeg.size(), 2u);
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    const std::string report = ReadText(folder / "kept/report.csv");
    const auto rows = CsvRows(report);
    ASSERT_EQ(rows.size(), 2u) << report;
    EXPECT_EQ(rows[1][1], "ok");
    EXPECT_EQ(rows[1][2], "out/127.0.0.1_a.html.bmp");
    EXPECT_TRUE(ReadText(folder / "kept/sheet.html").starts_with("<!DOCTYPE html>"));

    const auto written = fs::last_write_time(folder / "kept/a.jpg");
    args.push_back("--resume");
    const Outcome resumed = RunSnapvane(args, folder.Path());
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(fs::last_write_time(folder / "kept/a.jpg"), written);
    EXPECT_EQ(ReadText(folder / "kept/report.csv"), report);
    for (const auto& [link, target] : links)
        EXPECT_TRUE(fs::is_symlink(folder / link)) << link;
}

} // namespace
} // namespace snapvane::test
