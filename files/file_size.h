#pragma once

#include <cstdint>
#include <string>

namespace snapvane {

// The size in bytes of the named file, or 0 when it cannot be opened or measured (or is larger than
// a 32-bit signed integer holds). Opens the file for reading only.
std::int32_t FileSizeOf(const std::string& name);

} // namespace snapvane
