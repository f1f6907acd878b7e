#include "files/output_place.h"

#include "files/descriptor_output.h"
#include "files/file_error.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace snapvane {
namespace {

// As many links as the system follows in one path.
constexpr int kMaxLinks = 40;

// The folder part of path with its slash ("a/b" gives "a/"), or "" for a name alone.
std::string FolderPrefix(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The number of this process's descriptor that path names through /proc (as /dev/stdout,
// /dev/fd/N and /proc/self/fd/N do), or -1.
int OwnDescriptor(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return -1;
    const std::string_view name = std::string_view(path).substr(slash + 1);
    if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != name.npos)
        return -1;
    const std::string parent = slash == 0 ? std::string("/") : path.substr(0, slash);
    char* real = ::realpath(parent.c_str(), nullptr);
    if (!real) return -1;
    const std::string folder = real;
    std::free(real);
    // The descriptors of a process are those of each of its threads.
    const std::string own = "/proc/" + std::to_string(::getpid());
    const bool ours =
        folder == own + "/fd" || (folder.starts_with(own + "/task/") && folder.ends_with("/fd") &&
                                  folder.find('/', own.size() + 6) == folder.size() - 3);
    return ours ? std::stoi(std::string(name)) : -1;
}

// Whether the system would follow the link at path (info its lstat) for this process: not when it
// lies in a sticky folder everybody may write in and belongs to neither this user nor the folder's
// owner.
bool MayFollow(const std::string& path, const struct stat& info) {
    const std::string prefix = FolderPrefix(path);
    const std::string folder = prefix.empty() ? std::string(".") : prefix;
    struct stat parent {};
    if (::stat(folder.c_str(), &parent) != 0) return false;
    const bool shared = (parent.st_mode & S_ISVTX) != 0 && (parent.st_mode & S_IWOTH) != 0;
    return !shared || info.st_uid == ::geteuid() || info.st_uid == parent.st_uid;
}

} // namespace

OutputPlace PlaceOfOutput(const std::string& path) {
    std::string current = path;
    for (int links = 0;; ++links) {
        if (const int descriptor = OwnDescriptor(current); descriptor >= 0)
            return {OutputPlace::Kind::Stream, current, descriptor};
        struct stat info {};
        // Nothing there (or a folder on the way that is none): the writer says why it cannot make
        // the file, if it cannot.
        if (::lstat(current.c_str(), &info) != 0) return {OutputPlace::Kind::File, current};
        if (!S_ISLNK(info.st_mode)) {
            const bool file = S_ISREG(info.st_mode) || S_ISDIR(info.st_mode);
            return {file ? OutputPlace::Kind::File : OutputPlace::Kind::Stream, current};
        }
        if (links == kMaxLinks) ThrowCannotCreate(path, ELOOP);
        if (!MayFollow(current, info)) ThrowCannotCreate(path, EACCES);
        std::vector<char> target(PATH_MAX);
        const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
        if (length < 0) ThrowCannotCreate(path, errno);
        if (static_cast<std::size_t>(length) == target.size())
            ThrowCannotCreate(path, ENAMETOOLONG);
        const std::string next(target.data(), static_cast<std::size_t>(length));
        current = next.starts_with('/') ? next : FolderPrefix(current) + next;
    }
}

bool IsStreamOutput(const std::string& path) {
    try {
        return PlaceOfOutput(path).kind == OutputPlace::Kind::Stream;
    } catch (const FileError&) {
        return false;
    }
}

int OpenStream(const OutputPlace& place, const std::string& path) {
    if (place.descriptor >= 0) {
        const int fd = ::fcntl(place.descriptor, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) ThrowCannotCreate(path, errno);
        return fd;
    }
    const int fd = ::open(place.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        struct stat info {};
        if (error == ENXIO && ::stat(place.path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode))
            throw FileError("Cannot create file \"" + path + "\". No process reads the FIFO");
        ThrowCannotCreate(path, error);
    }
    // From here on a write waits for room, as it does on a pipe or a device opened plainly.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

} // namespace snapvane
