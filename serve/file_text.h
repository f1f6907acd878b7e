#pragma once

#include <string>

namespace snapvane {

// The whole of a file's bytes. Throws FileError with the system's words ("Failed to open file
// “k”: No such file or directory").
std::string FileText(const std::string& path);

} // namespace snapvane
