#pragma once

#include <stdexcept>

namespace snapvane {

// A file that could not be written. The message names the file and the system's reason, for example
// Cannot create file "/tmp/x/page.jpg". Permission denied
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace snapvane
