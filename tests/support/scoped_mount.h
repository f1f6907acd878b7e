#pragma once

#include <cerrno>
#include <cstring>
#include <string>

#include <sys/mount.h>

namespace snapvane::test {

// A mount on a folder that goes with the object. Making one needs the right to mount: Error() tells
// why it failed, and is empty when the mount is there as asked.
class ScopedMount {
public:
    ScopedMount(const ScopedMount&) = delete;
    ScopedMount& operator=(const ScopedMount&) = delete;
    ~ScopedMount() {
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }

    const std::string& Error() const { return error_; }

protected:
    explicit ScopedMount(const std::string& folder) : folder_(folder) {}

    // Mounts as mount(2) does; false, with the error said, when it fails.
    bool Mount(const char* source, const char* type, unsigned long flags, const char* data,
               const std::string& what) {
        if (::mount(source, folder_.c_str(), type, flags, data) == 0) return mounted_ = true;
        error_ = "cannot " + what + " " + folder_ + ": " + std::strerror(errno);
        return false;
    }

    std::string folder_;

private:
    std::string error_;
    bool mounted_ = false;
};

// A small file system in memory mounted on folder, to fill up.
class TmpfsMount : public ScopedMount {
public:
    TmpfsMount(const std::string& folder, const std::string& size) : ScopedMount(folder) {
        const std::string options = "size=" + size + ",mode=0700";
        Mount("tmpfs", "tmpfs", MS_NOSUID | MS_NODEV, options.c_str(), "mount a tmpfs on");
    }
};

// Makes folder read-only in place, for everyone, root included, by mounting it read-only on itself.
class ReadOnlyMount : public ScopedMount {
public:
    explicit ReadOnlyMount(const std::string& folder) : ScopedMount(folder) {
        if (Mount(folder.c_str(), nullptr, MS_BIND, nullptr, "bind-mount"))
            Mount(nullptr, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr, "make read-only");
    }
};

} // namespace snapvane::test
