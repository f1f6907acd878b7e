#include "files/file_writer.h"

#include "files/descriptor_output.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace snapvane {
namespace {

// The process umask, as the kernel reports it: setting it to read it would, for a moment, give the
// files another thread creates meanwhile (the batch writes on a thread of its own) other
// permissions. Only kernels older than 4.7 do not report it.
mode_t CurrentUmask() {
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found) return static_cast<mode_t>(mask);
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

int SyncFile(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

// Flushes the folder holding path, so the rename itself survives a crash. Best effort only: the new
// file is already in place, and some file systems cannot sync a folder.
void SyncFolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

void WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes) {
    if (path.empty()) ThrowCannotCreate(path, ENOENT);

    // A file being replaced keeps its permissions; a new one gets the usual ones.
    mode_t mode = 0;
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode)) ThrowCannotCreate(path, EISDIR);
        mode = existing.st_mode & 07777;
    } else if (errno == ENOENT) {
        mode = 0666 & ~CurrentUmask();
    } else {
        ThrowCannotCreate(path, errno);
    }

    // The new file gets a short name of its own in the same folder (the rename must not cross file
    // systems): the chosen name may already be as long as a name can be.
    const std::size_t slash = path.rfind('/');
    const std::string name =
        (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) +
        kTemporaryNameTemplate;
    std::vector<char> temp(name.begin(), name.end());
    temp.push_back('\0');
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) ThrowCannotCreate(path, errno);

    int error = WriteAll(fd, bytes);
    if (error == 0) error = SyncFile(fd);
    if (error == 0 && ::fchmod(fd, mode) != 0) error = errno;
    // The descriptor is gone after close whatever it returns, so it is never closed twice.
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temp.data(), path.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temp.data());
        ThrowCannotCreate(path, error);
    }
    SyncFolderOf(path);
}

bool IsTemporaryName(std::string_view name) {
    const std::string_view pattern = kTemporaryNameTemplate;
    return name.size() == pattern.size() && name.starts_with(pattern.substr(0, pattern.find('X')));
}

} // namespace snapvane
