#pragma once

#include "files/file_error.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace snapvane {

// Writes bytes to path atomically: into a new file beside it (a hidden name of fixed length, so any
// name the file system allows can be written), flushed to disk, then renamed over
// path. A failure leaves any existing file at path as it was and no stray file behind. A new file
// gets the usual permissions (0666 less the umask); a replaced file keeps its permissions.
// The temporary file is locked (flock) while it is written, until it has its name.
// Where path leads elsewhere, the bytes go there (PlaceOfOutput): a symbolic link stays, and the
// file it names is the one replaced, beside it; a special file (a device, a FIFO, standard output)
// is written into as it is, never replaced. Messages name path as given.
void WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes);

// The name of the new file WriteFileAtomically writes before its rename, as mkostemp takes it (the
// X's become six characters of its choice). A file of such a name is one a write left behind.
inline constexpr char kTemporaryNameTemplate[] = ".snapvane-XXXXXX";
// Whether name (a file name, without its folder) is one kTemporaryNameTemplate makes.
bool IsTemporaryName(std::string_view name);

// Removes the temporary files that writers ended before they could finish (killed, or their machine
// stopped) left in folder ("": the working folder): the files of WriteFileAtomically's names that
// no writer holds locked. Files being written, by this process or any other on a file system whose
// locks they share, stay. Returns how many were removed.
int RemoveAbandonedTemporaryFiles(const std::string& folder);

} // namespace snapvane
