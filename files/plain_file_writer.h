#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace snapvane {

// Writes bytes to a new file at path, plainly: no flush to disk and no rename, for a file that
// lives only a moment. Whatever was at path before (a file or a symbolic link) is unlinked first,
// and the new file is created exclusively with mode 0600, so a link put in its place is never
// followed. Throws FileError naming path and the reason; a failed write leaves no file behind.
void WriteFilePlainly(const std::string& path, std::span<const std::uint8_t> bytes);

} // namespace snapvane
