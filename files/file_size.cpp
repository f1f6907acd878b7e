#include "files/file_size.h"

#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace snapvane {

std::int32_t FileSizeOf(const std::string& name) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    struct stat info {};
    const bool measured = ::fstat(fd, &info) == 0;
    ::close(fd);
    // Only a regular file has a size that means its contents (a directory reports its block size).
    if (!measured || !S_ISREG(info.st_mode)) return 0;
    if (info.st_size < 0 || info.st_size > INT32_MAX) return 0;
    return static_cast<std::int32_t>(info.st_size);
}

} // namespace snapvane
