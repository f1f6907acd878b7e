#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace snapvane::test {

// A new empty folder under the system's temporary folder that goes away, with all in it, with the
// object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The names of the entries of folder, sorted. Throws std::filesystem::filesystem_error when there
// is no such folder.
std::vector<std::string> FileNames(const std::string& folder);

// The whole content of a file, or nothing when it cannot be read.
std::vector<std::uint8_t> ReadBytes(const std::string& path);
std::string ReadText(const std::string& path);
// Puts text into a new file at path, or over the file there.
void WriteText(const std::string& path, const std::string& text);

} // namespace snapvane::test
