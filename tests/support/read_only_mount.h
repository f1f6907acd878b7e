#pragma once

#include <cerrno>
#include <cstring>
#include <string>

#include <sys/mount.h>

namespace snapvane::test {

// Makes folder read-only in place, for everyone, root included, by mounting it read-only on
// itself; the mount goes with the object. Needs the right to mount: Error() tells why it failed.
class ReadOnlyMount {
public:
    explicit ReadOnlyMount(const std::string& folder) : folder_(folder) {
        if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            error_ = std::string("cannot bind-mount ") + folder + ": " + std::strerror(errno);
            return;
        }
        mounted_ = true;
        if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) !=
            0)
            error_ = std::string("cannot make ") + folder + " read-only: " + std::strerror(errno);
    }
    ~ReadOnlyMount() {
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    ReadOnlyMount(const ReadOnlyMount&) = delete;
    ReadOnlyMount& operator=(const ReadOnlyMount&) = delete;

    // Empty when the folder is read-only now.
    const std::string& Error() const { return error_; }

private:
    std::string folder_;
    std::string error_;
    bool mounted_ = false;
};

} // namespace snapvane::test
