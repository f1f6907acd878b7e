/*
 * Turns an errno value into a FileError and carries a write through to its last byte, leaving it
 * to the caller whether a failed write throws.
 */
#include "files/descriptor_output.h"

#include "files/file_error.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include <unistd.h>

namespace snapvane {

void ThrowCannotCreate(const std::string& path, int error) {
    throw FileError("Cannot create file \"" + path + "\". " + std::strerror(error));
}

int WriteAll(int fd, std::span<const std::uint8_t> bytes) {
    const std::uint8_t* next = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, next, left < SSIZE_MAX ? left : SSIZE_MAX);
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (written == 0) return EIO;
        // A write may take only part: of 10 bytes, 4 taken leave 6 for the next turn.
        next += written;
        left -= static_cast<std::size_t>(written);
    }
    return 0;
}

} // namespace snapvane
