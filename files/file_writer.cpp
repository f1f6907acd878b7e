#include "files/file_writer.h"

#include "files/descriptor_output.h"
#include "files/output_place.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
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

// Writes bytes into a special file, as it is.
void WriteInto(const OutputPlace& place, const std::string& path,
               std::span<const std::uint8_t> bytes) {
    const int fd = OpenStream(place, path);
    const int error = WriteAll(fd, bytes);
    ::close(fd);
    if (error != 0) ThrowCannotCreate(path, error);
}

} // namespace

void WriteFileAtomically(const std::string& given, std::span<const std::uint8_t> bytes) {
    if (given.empty()) ThrowCannotCreate(given, ENOENT);
    const OutputPlace place = PlaceOfOutput(given);
    if (place.kind == OutputPlace::Kind::Stream) return WriteInto(place, given, bytes);
    // The file itself, at the end of the links to it: the links stay.
    const std::string& path = place.path;

    // A file being replaced keeps its permissions; a new one gets the usual ones.
    mode_t mode = 0;
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode)) ThrowCannotCreate(given, EISDIR);
        mode = existing.st_mode & 07777;
    } else if (errno == ENOENT) {
        mode = 0666 & ~CurrentUmask();
    } else {
        ThrowCannotCreate(given, errno);
    }

    // The new file gets a short name of its own in the same folder (the rename must not cross file
    // systems): the chosen name may already be as long as a name can be.
    const std::size_t slash = path.rfind('/');
    const std::string name =
        (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) +
        kTemporaryNameTemplate;
    std::vector<char> temp;
    int fd = -1;
    // The file is locked while it is written, so that a run cleaning up after killed runs
    // (RemoveAbandonedTemporaryFiles) leaves it alone; one that got to it between its making and
    // its locking has removed it, and a new one is made.
    for (int attempt = 0; fd < 0; ++attempt) {
        temp.assign(name.begin(), name.end());
        temp.push_back('\0');
        fd = ::mkostemp(temp.data(), O_CLOEXEC);
        if (fd < 0) ThrowCannotCreate(given, errno);
        struct stat made {};
        int locked = 0;
        while ((locked = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (locked == 0 && ::fstat(fd, &made) == 0 && made.st_nlink == 0 && attempt < 10) {
            ::close(fd);
            fd = -1;
        }
    }

    int error = WriteAll(fd, bytes);
    if (error == 0) error = SyncFile(fd);
    if (error == 0 && ::fchmod(fd, mode) != 0) error = errno;
    // Renamed while still open and locked: once the lock goes, the temporary name is gone too.
    if (error == 0 && ::rename(temp.data(), path.c_str()) != 0) error = errno;
    if (error != 0) ::unlink(temp.data());
    // The bytes were flushed by fsync already: an error closing a file in place changes nothing.
    ::close(fd);
    if (error != 0) ThrowCannotCreate(given, error);
    SyncFolderOf(path);
}

bool IsTemporaryName(std::string_view name) {
    const std::string_view pattern = kTemporaryNameTemplate;
    return name.size() == pattern.size() && name.starts_with(pattern.substr(0, pattern.find('X')));
}

int RemoveAbandonedTemporaryFiles(const std::string& folder) {
    const std::string place = folder.empty() ? std::string(".") : folder;
    DIR* listing = ::opendir(place.c_str());
    if (!listing) return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (!IsTemporaryName(name)) continue;
        const std::string path = place + "/" + name;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat held {
        }, named{};
        // Locked: a running batch is writing it.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 &&
            S_ISREG(held.st_mode) && ::lstat(path.c_str(), &named) == 0 &&
            named.st_ino == held.st_ino && named.st_dev == held.st_dev &&
            ::unlink(path.c_str()) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(listing);
    return removed;
}

} // namespace snapvane
