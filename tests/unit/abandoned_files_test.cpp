#include "files/file_writer.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace snapvane {
namespace {

using test::FileNames;
using test::ReadText;
using test::TempDir;
using test::WriteText;

// The temporary files of writers that were killed go; a file a writer holds locked (another run,
// still writing) stays, and so does everything that is not a temporary file of the writer's.
TEST(AbandonedFiles, OnlyTemporaryFilesNobodyHolds) {
    TempDir folder;
    for (const char* name : {".snapvane-AbCd12", ".snapvane-zzzzzz", ".snapvane-held00", "page.jpg",
                             ".snapvane-toolong1", ".snapvane-"})
        WriteText(folder / name, "x");
    // Another open file description: a lock as another process's would be.
    const int held = ::open((folder / ".snapvane-held00").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    EXPECT_EQ(RemoveAbandonedTemporaryFiles(folder.Path()), 2);
    EXPECT_EQ(FileNames(folder.Path()),
              (std::vector<std::string>{".snapvane-", ".snapvane-held00", ".snapvane-toolong1",
                                        "page.jpg"}));
    ::close(held);
    EXPECT_EQ(RemoveAbandonedTemporaryFiles(folder.Path()), 1);
    EXPECT_EQ(RemoveAbandonedTemporaryFiles(folder / "missing"), 0);
}

// One shard resuming cleans the folder while another writes into it: every write succeeds and
// leaves its whole file, however the two meet.
TEST(AbandonedFiles, CleaningNeverBreaksAWriteUnderWay) {
    TempDir folder;
    std::atomic<bool> writing{true};
    std::thread cleaner([&] {
        while (writing)
            RemoveAbandonedTemporaryFiles(folder.Path());
    });
    const std::string content(20000, 'b');
    int failures = 0;
    for (int i = 0; i < 200; ++i) {
        const std::string path = folder / ("page" + std::to_string(i % 20) + ".bmp");
        try {
            WriteFileAtomically(
                path, {reinterpret_cast<const std::uint8_t*>(content.data()), content.size()});
            if (ReadText(path) != content) ++failures;
        } catch (const FileError&) {
            ++failures;
        }
    }
    writing = false;
    cleaner.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(FileNames(folder.Path()).size(), 20u);
}

} // namespace
} // namespace snapvane
