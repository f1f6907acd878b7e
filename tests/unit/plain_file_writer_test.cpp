/*
 * Checks how WriteFilePlainly creates a file in a temporary folder: the exact bytes, the
 * permissions, what happens to whatever already has the name, and the errors. Each test gets a
 * fresh folder from the fixture. The last test lowers a limit of the whole process and has to put
 * it back before anything else writes.
 */
#include "files/file_writer.h"
#include "files/plain_file_writer.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>

namespace snapvane {
namespace {

namespace fs = std::filesystem;

using test::ReadText;

class PlainFileWriterTest : public testing::Test {
protected:
    std::string PathOf(const std::string& name) const { return folder_ / name; }

    test::TempDir folder_;
};

std::vector<std::uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

TEST_F(PlainFileWriterTest, WritesExactlyTheBytesIntoAFileOnlyItsOwnerReads) {
    // The length 12 counts ten characters, the zero and 0xff; without it the string would end at
    // the zero. The empty text comes second on the same path, so it must also clear the first
    // one's bytes.
    for (const std::string& text : {std::string("JPEG bytes\0\xff", 12), std::string()}) {
        const std::string path = PathOf("_TMPIMG.JPG");
        WriteFilePlainly(path, Bytes(text));
        EXPECT_EQ(ReadText(path), text);
        EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    }
}

TEST_F(PlainFileWriterTest, AnOldFileIsReplaced) {
    const std::string path = PathOf("_TMPIMG.JPG");
    // Longer than the new text, so that a tail left from the old file would show.
    std::ofstream(path) << "an older and longer file of that name";
    WriteFilePlainly(path, Bytes("new"));
    EXPECT_EQ(ReadText(path), "new");
}

// A link in the file's place is removed, never written through: the file it names keeps its
// bytes, and a link to nothing makes nothing appear at its target.
TEST_F(PlainFileWriterTest, ALinkInItsPlaceIsNeverFollowed) {
    const std::string path = PathOf("_TMPIMG.JPG");
    const std::string precious = PathOf("precious.txt");
    const std::string nowhere = PathOf("nowhere.txt");
    std::ofstream(precious) << "keep me";
    for (const std::string& target : {precious, nowhere}) {
        fs::create_symlink(target, path);
        WriteFilePlainly(path, Bytes("jpeg"));
        EXPECT_FALSE(fs::is_symlink(path)) << target;
        EXPECT_EQ(ReadText(path), "jpeg") << target;
        // create_symlink fails on a name already taken, so the next target needs it free.
        fs::remove(path);
    }
    EXPECT_EQ(ReadText(precious), "keep me");
    EXPECT_FALSE(fs::exists(nowhere));
}

TEST_F(PlainFileWriterTest, FailuresNameTheFileAndTheReason) {
    fs::create_directory(PathOf("a folder"));
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        {PathOf("missing/_TMPIMG.JPG"), "No such file or directory"},
        {PathOf("a folder"), "File exists"},
        {"", "No such file or directory"},
    };
    for (const auto& c : cases) {
        try {
            WriteFilePlainly(c.path, Bytes("x"));
            ADD_FAILURE() << c.path << " was written";
        } catch (const FileError& error) {
            EXPECT_EQ(error.what(), "Cannot create file \"" + c.path + "\". " + c.reason);
        }
    }
    // A folder in the file's place, even an empty one, is refused and not removed.
    EXPECT_TRUE(fs::is_directory(PathOf("a folder")));
}

// A write cut short (here by the file size limit) leaves no partial file behind.
TEST_F(PlainFileWriterTest, AFailedWriteLeavesNoFile) {
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Going over the limit raises SIGXFSZ, which by default ends the process; with the signal
    // ignored, the write fails with an error instead.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit is lowered, because a process without privileges could not raise the
    // hard one again. Ten of the 100 bytes fit, so the failure can come after part of the file is
    // written.
    small.rlim_cur = 10;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string path = PathOf("_TMPIMG.JPG");
    EXPECT_THROW(WriteFilePlainly(path, std::vector<std::uint8_t>(100, 7)), FileError);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_FALSE(fs::exists(path));
}

} // namespace
} // namespace snapvane
