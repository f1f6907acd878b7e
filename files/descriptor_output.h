#pragma once

#include <cstdint>
#include <span>
#include <string>

// What the two file writers share; used only inside files/.

namespace snapvane {

// Throws FileError for path with the system's reason for errno value error, for example
// Cannot create file "/tmp/x/page.jpg". Permission denied
[[noreturn]] void ThrowCannotCreate(const std::string& path, int error);

// Writes all of bytes to fd, again after an interrupted call. Returns 0 when all of them reached
// it, otherwise the errno value of the failure (EIO for a write that made no progress and gave no
// reason, rather than trying forever).
int WriteAll(int fd, std::span<const std::uint8_t> bytes);

} // namespace snapvane
