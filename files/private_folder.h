#pragma once

#include <string>

namespace snapvane {

// A folder of the process's own for files that no one else should see or touch: made with a
// unique name and mode 0700 under $XDG_RUNTIME_DIR (else the system's temporary folder), and
// removed with everything in it when the object goes. Making it never throws: a folder that could
// not be made is reported when a file in it is asked for.
class PrivateFolder {
public:
    explicit PrivateFolder(const std::string& prefix = "snapvane");
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    // The folder's full path; empty when it could not be made.
    const std::string& Path() const { return path_; }

    // The full path of the file name inside the folder. Throws FileError naming name and the
    // reason when there is no folder.
    std::string FilePath(const std::string& name) const;

private:
    std::string path_;
    std::string error_; // why there is no folder
};

} // namespace snapvane
