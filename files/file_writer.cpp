#include "files/file_writer.h"

#include "files/descriptor_output.h"
#include "files/output_place.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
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

// A new file for path, to be renamed over it once written: in path's folder (the rename must not
// cross file systems) under a short name of its own (the chosen name may already be as long as a
// name can be), with the mode to give it (that of the file it replaces, or the usual one). Throws
// FileError naming given.
struct NewFile {
    int fd = -1;
    std::vector<char> temporary;
    mode_t mode = 0;
};
NewFile MakeNewFile(const std::string& path, const std::string& given) {
    NewFile file;
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode)) ThrowCannotCreate(given, EISDIR);
        file.mode = existing.st_mode & 07777;
    } else if (errno == ENOENT) {
        file.mode = 0666 & ~CurrentUmask();
    } else {
        ThrowCannotCreate(given, errno);
    }
    const std::size_t slash = path.rfind('/');
    const std::string name =
        (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) +
        kTemporaryNameTemplate;
    // The file is locked while it is written, so that a run cleaning up after killed runs
    // (RemoveAbandonedTemporaryFiles) leaves it alone; one that got to it between its making and
    // its locking has removed it, and a new one is made.
    for (int attempt = 0; file.fd < 0; ++attempt) {
        file.temporary.assign(name.begin(), name.end());
        file.temporary.push_back('\0');
        file.fd = ::mkostemp(file.temporary.data(), O_CLOEXEC);
        if (file.fd < 0) ThrowCannotCreate(given, errno);
        struct stat made {};
        int locked = 0;
        while ((locked = ::flock(file.fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (locked == 0 && ::fstat(file.fd, &made) == 0 && made.st_nlink == 0 && attempt < 10) {
            ::close(file.fd);
            file.fd = -1;
        }
    }
    return file;
}

// Puts a new file whose bytes are written (error: 0, or why they are not) in place of path:
// flushed to disk, given its mode, renamed over path while still open and locked (once the lock
// goes, the temporary name is gone too). Returns 0, or the errno value of the failure, when the new
// file is removed again.
int PutInPlace(const NewFile& file, const std::string& path, int error) {
    if (error == 0) error = SyncFile(file.fd);
    if (error == 0 && ::fchmod(file.fd, file.mode) != 0) error = errno;
    if (error == 0 && ::rename(file.temporary.data(), path.c_str()) != 0) error = errno;
    if (error != 0) ::unlink(file.temporary.data());
    return error;
}

// The place of a file written whole or kept up to date, given as path: its links followed.
OutputPlace PlaceOfFile(const std::string& given) {
    if (given.empty()) ThrowCannotCreate(given, ENOENT);
    return PlaceOfOutput(given);
}

} // namespace

void WriteFileAtomically(const std::string& given, std::span<const std::uint8_t> bytes) {
    const OutputPlace place = PlaceOfFile(given);
    if (place.kind == OutputPlace::Kind::Stream) return WriteInto(place, given, bytes);
    // The file itself, at the end of the links to it: the links stay.
    const std::string& path = place.path;
    const NewFile file = MakeNewFile(path, given);
    const int error = PutInPlace(file, path, WriteAll(file.fd, bytes));
    // The bytes were flushed by fsync already: an error closing a file in place changes nothing.
    ::close(file.fd);
    if (error != 0) ThrowCannotCreate(given, error);
    SyncFolderOf(path);
}

LiveFile::LiveFile(std::string path, std::string_view start, std::uint64_t room)
    : given_(std::move(path)) {
    const OutputPlace place = PlaceOfFile(given_);
    if (place.kind == OutputPlace::Kind::Stream)
        throw FileError("Cannot create file \"" + given_ + "\". It is a special file");
    const NewFile file = MakeNewFile(place.path, given_);
    int error =
        WriteAll(file.fd, {reinterpret_cast<const std::uint8_t*>(start.data()), start.size()});
    // The room kept beyond the end, not counted in the file's length. A file system that cannot
    // keep room (some network ones) is written to without.
    if (error == 0 && room > 0 &&
        ::fallocate(file.fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(start.size()),
                    static_cast<off_t>(room)) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS)
        error = errno;
    const bool no_room = error == ENOSPC || error == EDQUOT;
    error = PutInPlace(file, place.path, error);
    if (error != 0) {
        ::close(file.fd);
        if (no_room)
            throw FileError("Cannot create file \"" + given_ + "\". " + std::strerror(error) +
                            " for the " + std::to_string((room + 1023) / 1024) +
                            " kB it keeps for what it will be given");
        ThrowCannotCreate(given_, error);
    }
    fd_ = file.fd;
    length_ = start.size();
    SyncFolderOf(place.path);
}

LiveFile::~LiveFile() {
    Close();
}

void LiveFile::Close() {
    if (fd_ < 0) return;
    // The room not used is given back.
    if (::ftruncate(fd_, static_cast<off_t>(length_)) != 0) {
        // The file keeps its length; only the room stays until it is written again.
    }
    ::close(fd_);
    fd_ = -1;
}

bool LiveFile::Add(std::string_view text) {
    if (fd_ < 0) return false;
    if (WriteAll(fd_, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}) == 0) {
        length_ += text.size();
        return true;
    }
    Close(); // back to its last whole addition
    return false;
}

void LiveFile::Finish(std::span<const std::uint8_t> whole) {
    Close();
    WriteFileAtomically(given_, whole);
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
