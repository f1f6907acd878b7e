#include "files/plain_file_writer.h"

#include "files/descriptor_output.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace snapvane {

void WriteFilePlainly(const std::string& path, std::span<const std::uint8_t> bytes) {
    if (path.empty()) ThrowCannotCreate(path, ENOENT);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT && errno != EISDIR)
        ThrowCannotCreate(path, errno);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) ThrowCannotCreate(path, errno);

    int error = WriteAll(fd, bytes);
    // The descriptor is gone after close whatever it returns, so it is never closed twice.
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) {
        ::unlink(path.c_str());
        ThrowCannotCreate(path, error);
    }
}

} // namespace snapvane
