#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

namespace snapvane {

// A file that could not be written. The message names the file and the system's reason, for example
// Cannot create file "/tmp/x/page.jpg". Permission denied
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes bytes to path atomically: into a new file beside it (a hidden name of fixed length, so any
// name the file system allows can be written), flushed to disk, then renamed over
// path. A failure leaves any existing file at path as it was and no stray file behind. A new file
// gets the usual permissions (0666 less the umask); a replaced file keeps its permissions.
void WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes);

} // namespace snapvane
