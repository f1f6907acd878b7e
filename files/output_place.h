#pragma once

#include <string>

namespace snapvane {

// Where the bytes written to a path go, as cp, curl -o and a shell's ">" take it: through the
// symbolic links at its end to the file they name, and into a special file (a device, a FIFO,
// standard output) rather than over it.
struct OutputPlace {
    enum class Kind {
        // A regular file, or none yet: made anew beside path and renamed over it (or written there
        // first), so that a link at path stays a link and its target gets the bytes.
        File,
        // A device, a FIFO, a socket, or a descriptor of this process named by its link
        // (/dev/stdout, /dev/fd/N, /proc/self/fd/N): written into as it is, never replaced.
        Stream,
    };
    Kind kind = Kind::File;
    // File: the file itself, the links before it followed (relative to the working folder as the
    // last link names it). Stream: the special file, the links before it followed.
    std::string path;
    // A Stream that is a descriptor of this process: its number; -1 otherwise.
    int descriptor = -1;
};

// The place of path. Links are followed as the system follows them for an open: at most 40, and
// not a link in a folder where everybody may make files (sticky, such as /tmp) that belongs to
// neither this user nor the folder's owner (the system's fs.protected_symlinks, which a rename of
// the link's target would otherwise get round). Throws FileError ("Cannot create file "PATH".
// REASON") for a loop of links or a link not followed.
OutputPlace PlaceOfOutput(const std::string& path);

// Whether a write to path goes into a special file (PlaceOfOutput gives a Stream); false also when
// its links cannot be followed (a write says why).
bool IsStreamOutput(const std::string& path);

// Opens a Stream place for writing, for path (as given, for the messages): a descriptor of this
// process is duplicated (so that bytes go where they would go through it, at its offset, appended
// when it appends); another special file is opened as it is; a FIFO only when something reads it
// (nothing waits for a reader that may never come). Returns the new descriptor (close-on-exec).
// Throws FileError.
int OpenStream(const OutputPlace& place, const std::string& path);

} // namespace snapvane
