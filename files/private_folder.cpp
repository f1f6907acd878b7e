#include "files/private_folder.h"

#include "files/file_error.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace snapvane {
namespace {

// Makes a new folder prefix-XXXXXX in parent, readable by this user only; its path, or empty with
// the reason in error.
std::string MakeFolderIn(const std::string& parent, const std::string& prefix, int& error) {
    std::string pattern = parent + "/" + prefix + "-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        error = errno;
        return {};
    }
    // mkdtemp asks for 0700 but the umask may take more away.
    if (::chmod(pattern.c_str(), 0700) != 0) {
        error = errno;
        ::rmdir(pattern.c_str());
        return {};
    }
    return pattern;
}

// The system's temporary folder: $TMPDIR, else /tmp.
std::string SystemTemporaryFolder() {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    return error ? std::string("/tmp") : folder.string();
}

} // namespace

PrivateFolder::PrivateFolder(const std::string& prefix) {
    int error = 0;
    // The runtime folder is the user's own and goes at logout; use it where the session has one.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') path_ = MakeFolderIn(runtime, prefix, error);
    if (!path_.empty()) return;
    const std::string temporary = SystemTemporaryFolder();
    path_ = MakeFolderIn(temporary, prefix, error);
    if (path_.empty())
        error_ = "No folder for temporary files can be made in \"" + temporary + "\" (" +
                 std::strerror(error) + ")";
}

PrivateFolder::~PrivateFolder() {
    // Links inside are removed, never followed.
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::string PrivateFolder::FilePath(const std::string& name) const {
    if (path_.empty()) throw FileError("Cannot create file \"" + name + "\". " + error_);
    return path_ + "/" + name;
}

} // namespace snapvane
