#pragma once

#include <cerrno>
#include <cstring>
#include <string>

#include <sys/mount.h>

namespace snapvane::test {

// A small file system in memory mounted on folder, to fill up; it goes with the object. Needs the
// right to mount: Error() tells why it failed.
class TmpfsMount {
public:
    TmpfsMount(const std::string& folder, const std::string& size) : folder_(folder) {
        const std::string options = "size=" + size + ",mode=0700";
        if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
            error_ = "cannot mount a tmpfs on " + folder + ": " + std::strerror(errno);
        else
            mounted_ = true;
    }
    ~TmpfsMount() {
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    // Empty when the file system is there.
    const std::string& Error() const { return error_; }

private:
    std::string folder_;
    std::string error_;
    bool mounted_ = false;
};

} // namespace snapvane::test
