#include "files/file_size.h"
#include "files/file_writer.h"
#include "tests/support/scoped_mount.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace snapvane {
namespace {

namespace fs = std::filesystem;

using test::FileNames;
using test::ReadText;
using test::WriteText;

// A fresh folder for one test, removed afterwards.
class FileTest : public testing::Test {
protected:
    std::string PathOf(const std::string& name) const { return folder_ / name; }
    std::vector<std::string> Names() const { return FileNames(folder_.Path()); }
    static mode_t ModeOf(const std::string& path) {
        struct stat info {};
        // EXPECT, because ASSERT returns without a value and would not compile here. The mask
        // below drops the file type and keeps the permission, setuid, setgid and sticky bits.
        EXPECT_EQ(::stat(path.c_str(), &info), 0);
        return info.st_mode & 07777;
    }

    test::TempDir folder_;
};

std::vector<std::uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

using FileSizeTest = FileTest;

TEST_F(FileSizeTest, SizeOrZero) {
    WriteText(PathOf("page.jpg"), std::string(12345, 'x'));
    WriteText(PathOf("empty.jpg"), "");
    fs::create_directory(PathOf("folder"));
    const struct {
        std::string name;
        std::int32_t size;
    } cases[] = {
        {"page.jpg", 12345}, {"empty.jpg", 0},       {"missing.jpg", 0},
        {"folder", 0},       {"page.jpg/inside", 0}, {"", 0},
    };
    for (const auto& c : cases) {
        // An empty name goes in bare, since PathOf would join it to the folder and it would no
        // longer be empty.
        EXPECT_EQ(FileSizeOf(c.name.empty() ? "" : PathOf(c.name)), c.size) << c.name;
    }
}

using WriteFileTest = FileTest;

TEST_F(WriteFileTest, NewFileGetsBytesAndUmaskPermissions) {
    // Masking 027 off the usual 0666 gives 0640; a temporary file left at mkstemp's 0600 would
    // fail the check below.
    const mode_t old_mask = ::umask(027);
    const std::string path = PathOf("page.jpg");
    std::string text = "first";
    // Added on its own, because a zero byte inside the literal would end the string there.
    text.push_back('\0');
    text += "after a zero byte";
    WriteFileAtomically(path, Bytes(text));
    ::umask(old_mask);

    EXPECT_EQ(ReadText(path), text);
    EXPECT_EQ(ModeOf(path), 0640u);
    EXPECT_EQ(Names(), std::vector<std::string>{"page.jpg"});
}

TEST_F(WriteFileTest, EmptyAndLargeContents) {
    const std::string empty = PathOf("empty.jpg");
    WriteFileAtomically(empty, {});
    EXPECT_TRUE(fs::exists(empty));
    EXPECT_EQ(fs::file_size(empty), 0u);

    std::vector<std::uint8_t> large(3 << 20);
    // 31 is odd, so the low byte of i * 31 takes all 256 values before it repeats.
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<std::uint8_t>(i * 31);
    const std::string path = PathOf("large.jpg");
    WriteFileAtomically(path, large);
    // A plain comparison keeps a failure from printing 3 MiB twice.
    EXPECT_TRUE(ReadText(path) == std::string(large.begin(), large.end()));
}

TEST_F(WriteFileTest, ReplacesAnExistingFileKeepingItsPermissions) {
    const std::string path = PathOf("page.jpg");
    // Longer than the new contents, so a file overwritten without being cut would show its old
    // tail.
    WriteText(path, "an old and longer picture");
    // Common umasks turn 0666 into 0644 or 0600, not 0604, so this mode can only have come from
    // the old file.
    ASSERT_EQ(::chmod(path.c_str(), 0604), 0);

    WriteFileAtomically(path, Bytes("new"));
    EXPECT_EQ(ReadText(path), "new");
    EXPECT_EQ(ModeOf(path), 0604u);
    EXPECT_EQ(Names(), std::vector<std::string>{"page.jpg"});
}

// The longest names the file system takes are written too; one byte more is refused by the system.
TEST_F(WriteFileTest, NamesUpToTheLongestAllowed) {
    const long longest = ::pathconf(folder_.Path().c_str(), _PC_NAME_MAX);
    ASSERT_GE(longest, 255);
    std::string accented; // two bytes a letter
    // Four bytes are kept for the extension. With a limit of 255 the loop stops at 250 bytes, as
    // another letter would make 252 against 251, and the whole name takes 254.
    while (accented.size() + 2 <= static_cast<std::size_t>(longest) - 4)
        accented += "\xc3\xa9";
    for (const std::string& name : {std::string(249 - 4, 'a') + ".jpg",
                                    std::string(longest - 4, 'b') + ".bmp", accented + ".jpg"}) {
        SCOPED_TRACE(name.size());
        const std::string path = PathOf(name);
        WriteFileAtomically(path, Bytes("first"));
        WriteFileAtomically(path, Bytes("second")); // replacing it too
        EXPECT_EQ(ReadText(path), "second");
        EXPECT_EQ(Names(), std::vector<std::string>{name});
        fs::remove(path);
    }
    // With a limit of 255 this is 252 letters and the extension, 256 bytes.
    const std::string too_long = PathOf(std::string(longest + 1 - 4, 'c') + ".jpg");
    try {
        WriteFileAtomically(too_long, Bytes("x"));
        ADD_FAILURE() << "no error";
    } catch (const FileError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Cannot create file \"" + too_long + "\". File name too long");
    }
    EXPECT_TRUE(Names().empty());
}

// Each failure gives the path as given with the system's reason and leaves the folder as it was.
TEST_F(WriteFileTest, FailuresLeaveEverythingAsItWas) {
    WriteText(PathOf("old.jpg"), "old picture");
    fs::create_directory(PathOf("folder"));
    // The first path leads through a regular file, the third is itself a folder, and the empty one
    // must show as empty quotes in the message.
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        {PathOf("old.jpg") + "/x.jpg", "Not a directory"},
        {PathOf("missing") + "/x.jpg", "No such file or directory"},
        {PathOf("folder"), "Is a directory"},
        {"", "No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            WriteFileAtomically(c.path, Bytes("new picture"));
            ADD_FAILURE() << "no error";
        } catch (const FileError& error) {
            EXPECT_EQ(std::string(error.what()),
                      "Cannot create file \"" + c.path + "\". " + c.reason);
        }
    }
    EXPECT_EQ(ReadText(PathOf("old.jpg")), "old picture");
    EXPECT_TRUE(fs::is_empty(PathOf("folder")));
    EXPECT_EQ(Names(), (std::vector<std::string>{"folder", "old.jpg"}));
}

// What the bytes written to a descriptor read end of a pipe hold, once its writers are gone.
std::string Drained(int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    return text;
}

// A special file is written into, as it is, and never replaced: a device stays the device, a FIFO
// and standard output (a descriptor of the process, by its name in /proc or /dev/fd) get the
// bytes, at the descriptor's own place in the file it holds, appended when it appends.
TEST_F(WriteFileTest, SpecialFilesAreWrittenIntoAsTheyAre) {
    if (::geteuid() != 0) GTEST_SKIP() << "making devices needs root";
    const std::string null = PathOf("null"), fifo = PathOf("fifo"), log = PathOf("log");
    ASSERT_EQ(::mknod(null.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink("null", PathOf("to-null"));
    WriteText(log, "earlier\n");
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    const int appending = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(appending, 0);
    // The FIFO's reader is there before the writer comes; what is written waits in the pipe.
    const int fifo_reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fifo_reader, 0);
    const std::string pipe = "/proc/self/fd/" + std::to_string(pipe_ends[1]);
    const std::string appended = "/dev/fd/" + std::to_string(appending);

    for (const std::string& path : {null, PathOf("to-null"), fifo, pipe, appended})
        WriteFileAtomically(path, Bytes("row of " + fs::path(path).filename().string() + "\n"));
    ::close(pipe_ends[1]);
    ::close(appending);

    struct stat info {};
    ASSERT_EQ(::stat(null.c_str(), &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
    EXPECT_EQ(info.st_rdev, makedev(1, 3));
    EXPECT_TRUE(fs::is_symlink(PathOf("to-null")));
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(Drained(fifo_reader), "row of fifo\n");
    EXPECT_EQ(Drained(pipe_ends[0]), "row of " + std::to_string(pipe_ends[1]) + "\n");
    EXPECT_EQ(ReadText(log), "earlier\nrow of " + std::to_string(appending) + "\n");
    EXPECT_EQ(Names(), (std::vector<std::string>{"fifo", "log", "null", "to-null"}));
    ::close(fifo_reader);
    ::close(pipe_ends[0]);

    // A FIFO nobody reads is an error at once, not a wait for a reader that may never come.
    try {
        WriteFileAtomically(fifo, Bytes("x"));
        ADD_FAILURE() << "no error";
    } catch (const FileError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Cannot create file \"" + fifo + "\". No process reads the FIFO");
    }
    EXPECT_TRUE(fs::is_fifo(fifo));
}

// A symbolic link is followed to the file it names, as reading it would be: that file is replaced
// (beside itself, in its own folder) and the link stays; a link to nothing makes the file it
// names. Links the system would not follow are not followed: a loop, and a link in a folder where
// everybody may make files (sticky, as /tmp is) that belongs to another user.
TEST_F(WriteFileTest, LinksLeadToTheFileTheyName) {
    fs::create_directories(PathOf("a/b"));
    fs::create_directories(PathOf("elsewhere"));
    WriteText(PathOf("elsewhere/report.csv"), "old report");
    ASSERT_EQ(::chmod(PathOf("elsewhere/report.csv").c_str(), 0640), 0);
    fs::create_symlink("b/second", PathOf("a/first")); // relative, in its folder
    fs::create_symlink("../../elsewhere/report.csv", PathOf("a/b/second"));
    fs::create_symlink(PathOf("elsewhere/new.csv"), PathOf("dangling"));
    fs::create_symlink("loop", PathOf("loop"));

    WriteFileAtomically(PathOf("a/first"), Bytes("new report"));
    WriteFileAtomically(PathOf("dangling"), Bytes("made"));
    EXPECT_TRUE(fs::is_symlink(PathOf("a/first")));
    EXPECT_TRUE(fs::is_symlink(PathOf("a/b/second")));
    EXPECT_TRUE(fs::is_symlink(PathOf("dangling")));
    EXPECT_EQ(ReadText(PathOf("elsewhere/report.csv")), "new report");
    EXPECT_EQ(ModeOf(PathOf("elsewhere/report.csv")), 0640u);
    EXPECT_EQ(ReadText(PathOf("elsewhere/new.csv")), "made");
    EXPECT_EQ(FileNames(PathOf("elsewhere")), (std::vector<std::string>{"new.csv", "report.csv"}));
    EXPECT_EQ(FileNames(PathOf("a")), (std::vector<std::string>{"b", "first"}));

    std::vector<std::pair<std::string, std::string>> refused = {
        {PathOf("loop"), "Too many levels of symbolic links"}};
    if (::geteuid() == 0) {
        // As root, a link another user left in a shared folder, to a file of root's.
        fs::create_directories(PathOf("shared"));
        ASSERT_EQ(::chmod(PathOf("shared").c_str(), 01777), 0);
        fs::create_symlink(PathOf("elsewhere/report.csv"), PathOf("shared/report.csv"));
        ASSERT_EQ(::lchown(PathOf("shared/report.csv").c_str(), 12345, 12345), 0);
        refused.push_back({PathOf("shared/report.csv"), "Permission denied"});
    }
    for (const auto& [path, reason] : refused) {
        SCOPED_TRACE(path);
        try {
            WriteFileAtomically(path, Bytes("over it"));
            ADD_FAILURE() << "no error";
        } catch (const FileError& error) {
            EXPECT_EQ(std::string(error.what()), "Cannot create file \"" + path + "\". " + reason);
        }
    }
    EXPECT_EQ(ReadText(PathOf("elsewhere/report.csv")), "new report");
    EXPECT_TRUE(fs::is_symlink(PathOf("loop")));
}

// A live file: the file before it stays whole until the new one holds its start, the room it keeps
// takes what it is given once its disk is full, what finds no room leaves it as it was (and nothing
// more is added), and its end replaces it whole.
TEST_F(WriteFileTest, ALiveFileKeepsRoomForWhatItIsGiven) {
    fs::create_directory(PathOf("disk"));
    test::TmpfsMount disk(PathOf("disk"), "64k");
    if (!disk.Error().empty()) GTEST_SKIP() << disk.Error();
    const std::string path = PathOf("disk/report.csv");
    WriteText(path, "earlier report\n");
    try {
        LiveFile too_big(path, "start\n", 1 << 20);
        ADD_FAILURE() << "no error";
    } catch (const FileError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Cannot create file \"" + path +
                      "\". No space left on device for the 1024 kB it keeps for what it will be "
                      "given");
    }
    EXPECT_EQ(ReadText(path), "earlier report\n");
    EXPECT_EQ(FileNames(PathOf("disk")), std::vector<std::string>{"report.csv"});

    // The disk keeps room by whole pages of 4 kB: 8 kB from the start of the file.
    LiveFile live(path, "start\n", 4096);
    EXPECT_EQ(ReadText(path), "start\n");
    {
        std::ofstream filler(PathOf("disk/filler"), std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), block.size()).flush()) {
        }
    }
    const std::string row(4000, 'a');
    EXPECT_TRUE(live.Add(row + "\n"));
    EXPECT_FALSE(live.Add(std::string(8000, 'b') + "\n"));
    EXPECT_FALSE(live.Add("c\n"));
    EXPECT_EQ(ReadText(path), "start\n" + row + "\n");
    fs::remove(PathOf("disk/filler"));
    live.Finish(Bytes("whole\n"));
    EXPECT_EQ(ReadText(path), "whole\n");
    EXPECT_EQ(FileNames(PathOf("disk")), std::vector<std::string>{"report.csv"});
}

// A write that fails halfway (here: past the file size limit, which holds even for root) must
// remove the half-written file and keep the old one.
TEST_F(WriteFileTest, FailingWriteKeepsTheOldFile) {
    const std::string path = PathOf("old.jpg");
    WriteText(path, "old picture");

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // Only the soft limit drops; lowering the hard one could not be undone without privileges.
    small.rlim_cur = 1000;
    // Going past the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write fail with EFBIG, so this must come before the limit is set.
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // Checked only once the limit is back, since a failed check may itself print to a file already
    // past 1000 bytes.
    std::string message;
    try {
        // The system may accept the first 1000 of the 5000 bytes and refuse only the next write,
        // so a short write must not pass for success.
        WriteFileAtomically(path, std::vector<std::uint8_t>(5000, 7));
    } catch (const FileError& error) {
        message = error.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // Restored after the limit, so that no write in between can end the process.
    std::signal(SIGXFSZ, previous);

    EXPECT_EQ(message, "Cannot create file \"" + path + "\". File too large");
    EXPECT_EQ(ReadText(path), "old picture");
    EXPECT_EQ(Names(), std::vector<std::string>{"old.jpg"});
}

} // namespace
} // namespace snapvane
