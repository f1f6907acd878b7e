/*
 * Checks where PrivateFolder makes its folder, who can use it, and that its destructor removes it
 * with its contents. The tests steer it through XDG_RUNTIME_DIR and TMPDIR, set by a scoped helper
 * that restores them, and point both at temporary folders of the fixture. Where no folder can be
 * made, the object still exists with an empty path, and the error comes from FilePath.
 */
#include "files/file_writer.h"
#include "files/private_folder.h"
#include "tests/support/scoped_mount.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <sys/stat.h>

namespace snapvane {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable (or unsets it, for nullopt) for the life of the object.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, std::optional<std::string> value) : name_(name) {
        // Copied at once, because the setenv or unsetenv below may invalidate the pointer getenv
        // returned.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnvironment() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

class PrivateFolderTest : public testing::Test {
protected:
    test::TempDir runtime_folder_, temporary_folder_;
    const std::string& runtime_ = runtime_folder_.Path();     // stands for $XDG_RUNTIME_DIR
    const std::string& temporary_ = temporary_folder_.Path(); // stands for $TMPDIR
};

TEST_F(PrivateFolderTest, GoesUnderTheRuntimeFolderElseTheTemporaryOne) {
    // A runtime folder that is unset, empty, relative or missing is passed over for the temporary
    // one.
    const struct {
        std::optional<std::string> runtime;
        bool in_runtime;
    } cases[] = {
        {runtime_, true},           {std::nullopt, false},          {"", false},
        {"relative/folder", false}, {runtime_ + "/missing", false},
    };
    ScopedEnvironment tmpdir("TMPDIR", temporary_);
    for (const auto& c : cases) {
        // Declared before the folder, so the folder is destroyed first, while the variable still
        // holds this case's value.
        ScopedEnvironment runtime("XDG_RUNTIME_DIR", c.runtime);
        PrivateFolder folder;
        const std::string where = c.runtime.value_or("(unset)");
        ASSERT_FALSE(folder.Path().empty()) << where;
        EXPECT_EQ(fs::path(folder.Path()).parent_path(), c.in_runtime ? runtime_ : temporary_)
            << where;
        EXPECT_EQ(fs::path(folder.Path()).filename().string().rfind("snapvane-", 0), 0u);
        struct stat info {};
        // lstat does not follow links, so a link to a folder would fail the next check.
        ASSERT_EQ(::lstat(folder.Path().c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        // The mask takes in the set-user, set-group and sticky bits too, so the mode must be 0700
        // with none of them set.
        EXPECT_EQ(info.st_mode & 07777, 0700u) << where;
        EXPECT_EQ(info.st_uid, ::getuid());
        EXPECT_EQ(folder.FilePath("_TMPIMG.JPG"), folder.Path() + "/_TMPIMG.JPG");
    }
}

TEST_F(PrivateFolderTest, EachIsNewAndGoesWithEverythingInItButNotWhatItsLinksName) {
    ScopedEnvironment runtime("XDG_RUNTIME_DIR", runtime_);
    const std::string precious = temporary_ + "/precious.txt";
    std::ofstream(precious) << "keep me";
    std::string first_path;
    {
        // A mode of 0700 under this mask comes out as 0000, so the folders get their permissions
        // only if they are set apart from the creation.
        const mode_t old_mask = ::umask(0777); // the folder is usable whatever the umask
        PrivateFolder first, second;
        ::umask(old_mask);
        EXPECT_NE(first.Path(), second.Path());
        EXPECT_EQ(fs::status(first.Path()).permissions(), fs::perms::owner_all);
        first_path = first.Path();
        std::ofstream(first.FilePath("_TMPIMG.JPG")) << "jpeg";
        fs::create_directory(first.Path() + "/inner");
        // Removal that went through this link would empty temporary_, where the precious file
        // lies.
        fs::create_symlink(temporary_, first.Path() + "/inner/link to a folder");
        fs::create_symlink(precious, first.Path() + "/link to a file");
    }
    // Both folders went at the end of the block above.
    EXPECT_FALSE(fs::exists(first_path));
    EXPECT_TRUE(fs::is_empty(runtime_));
    EXPECT_TRUE(fs::exists(precious));
}

// As root only a read-only file system refuses a new folder.
TEST_F(PrivateFolderTest, WithoutAFolderAFileInItIsAnErrorNamingTheFileAndTheReason) {
    test::ReadOnlyMount read_only(temporary_);
    if (!read_only.Error().empty())
        GTEST_SKIP() << "no read-only folder to test with: " << read_only.Error();
    ScopedEnvironment runtime("XDG_RUNTIME_DIR", std::nullopt);
    ScopedEnvironment tmpdir("TMPDIR", temporary_);
    // The constructor does not throw when no folder can be made; the reason is kept until a file
    // path is asked for.
    PrivateFolder folder;
    EXPECT_TRUE(folder.Path().empty());
    try {
        folder.FilePath("_TMPIMG.JPG");
        ADD_FAILURE() << "a path without a folder";
    } catch (const FileError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Cannot create file \"_TMPIMG.JPG\". No folder for temporary files can be "
                  "made in \"" +
                      temporary_ + "\" (Read-only file system)");
    }
}

} // namespace
} // namespace snapvane
