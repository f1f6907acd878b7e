#include "files/plain_file_writer.h"

#include "files/file_writer.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace snapvane {
namespace {

[[noreturn]] void Fail(const std::string& path, int error) {
    throw FileError("Cannot create file \"" + path + "\". " + std::strerror(error));
}

} // namespace

void WriteFilePlainly(const std::string& path, std::span<const std::uint8_t> bytes) {
    if (path.empty()) Fail(path, ENOENT);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT && errno != EISDIR) Fail(path, errno);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) Fail(path, errno);

    int error = 0;
    const std::uint8_t* next = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0 && error == 0) {
        const ssize_t written = ::write(fd, next, left < SSIZE_MAX ? left : SSIZE_MAX);
        if (written > 0) {
            next += written;
            left -= static_cast<std::size_t>(written);
        } else if (written == 0) {
            error = EIO; // no progress and no reason: give up rather than spin
        } else if (errno != EINTR) {
            error = errno;
        }
    }
    // The descriptor is gone after close whatever it returns, so it is never closed twice.
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) {
        ::unlink(path.c_str());
        Fail(path, error);
    }
}

} // namespace snapvane
