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

// A file kept up to date while a run goes on by adding to its end (the batch's report: each row as
// its page finishes), and written whole at the end, as WriteFileAtomically writes. The file that
// was at its path (an earlier run's report) stays whole until the new one holds its start: it is
// made beside it and renamed over it then. Room is kept on its disk for what will be added, so that
// the disk filling meanwhile (with the run's pictures, with another program's files) leaves
// room for every addition that fits in it; the room not used is given back when the file is
// finished or closed. Links at its path are followed as WriteFileAtomically follows them; a
// special file is not for it.
class LiveFile {
public:
    // The file at path, holding start, with room for room more bytes. Throws FileError ("Cannot
    // create file "PATH". REASON", "No space left on device" when the room cannot be kept); the
    // file at path is then as it was.
    LiveFile(std::string path, std::string_view start, std::uint64_t room);
    ~LiveFile();
    LiveFile(const LiveFile&) = delete;
    LiveFile& operator=(const LiveFile&) = delete;

    // Adds text at the end, whole or not at all: after a failure the file is as it was before it
    // and nothing more is added. Returns whether text was added.
    bool Add(std::string_view text);
    // Replaces the file with whole (WriteFileAtomically). Throws FileError: the file then holds
    // what was added to it.
    void Finish(std::span<const std::uint8_t> whole);

private:
    void Close();

    std::string given_;
    int fd_ = -1;
    std::uint64_t length_ = 0;
};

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
