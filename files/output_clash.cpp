#include "files/output_clash.h"

#include "files/output_place.h"

#include <filesystem>
#include <map>
#include <optional>
#include <utility>

#include <sys/stat.h>

namespace snapvane {
namespace {

namespace fs = std::filesystem;

// What tells a file apart: its device and inode when it is there, its path with every link and
// "." or ".." resolved otherwise.
struct FileKey {
    std::optional<std::pair<dev_t, ino_t>> inode;
    std::string path;
};

FileKey KeyOf(const std::string& path) {
    FileKey key;
    std::error_code error;
    key.path = fs::weakly_canonical(fs::absolute(path, error), error).string();
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) key.inode = std::make_pair(info.st_dev, info.st_ino);
    return key;
}

// The files a run writes, found by inode and by resolved path.
class WrittenIndex {
public:
    explicit WrittenIndex(const std::vector<WrittenFile>& written) : written_(written) {
        for (std::size_t i = 0; i < written.size(); ++i) {
            const FileKey key = KeyOf(written[i].path);
            by_path_.emplace(key.path, i);
            if (key.inode) by_inode_.emplace(*key.inode, i);
        }
    }
    // The file written that is the file at path, or nullptr.
    const WrittenFile* Find(const std::string& path) const {
        const FileKey key = KeyOf(path);
        if (key.inode)
            if (const auto found = by_inode_.find(*key.inode); found != by_inode_.end())
                return &written_[found->second];
        if (const auto found = by_path_.find(key.path); found != by_path_.end())
            return &written_[found->second];
        return nullptr;
    }

private:
    const std::vector<WrittenFile>& written_;
    std::map<std::string, std::size_t> by_path_;
    std::map<std::pair<dev_t, ino_t>, std::size_t> by_inode_;
};

bool SameFile(const std::string& a, const std::string& b) {
    const FileKey first = KeyOf(a), second = KeyOf(b);
    if (first.inode && second.inode) return *first.inode == *second.inode;
    return first.path == second.path;
}

// Whether path names a file in folder that a resumed run takes for a temporary file of its own.
bool IsTemporaryName(const std::string& path, const std::string& folder) {
    const std::string name = fs::path(path).filename().string();
    if (name.size() != 16 || !name.starts_with(".snapvane-")) return false;
    std::error_code error;
    const fs::path parent = fs::path(path).parent_path();
    return fs::equivalent(parent.empty() ? "." : parent, folder.empty() ? "." : folder, error);
}

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

} // namespace

std::string OutputClash(const std::vector<GivenFile>& lists, const std::vector<GivenFile>& outputs,
                        const std::vector<WrittenFile>& written, const std::string& output_folder,
                        bool resume) {
    std::vector<GivenFile> given;
    for (const GivenFile& list : lists)
        if (list.path != "-") given.push_back(list);
    const std::size_t list_count = given.size();
    for (const GivenFile& output : outputs) {
        // Standard output and other special files are written into, never over: a terminal that
        // is also the list's standard input loses nothing.
        if (output.path.empty() || output.path == "-" || IsStreamOutput(output.path)) continue;
        for (std::size_t i = 0; i < list_count; ++i)
            if (SameFile(output.path, given[i].path))
                return output.option + " " + Quoted(output.path) + " is " + given[i].what +
                       " that " + given[i].option + " " + Quoted(given[i].path) +
                       " reads: the run would write over it";
        given.push_back(output);
    }
    if (given.empty()) return {};
    const WrittenIndex index(written);
    for (const GivenFile& file : given) {
        if (const WrittenFile* clash = index.Find(file.path))
            return file.option + " " + Quoted(file.path) + " is the file " + Quoted(clash->path) +
                   " that the run writes, " + clash->what;
        if (resume && IsTemporaryName(file.path, output_folder))
            return file.option + " " + Quoted(file.path) +
                   " has the name of a temporary file in the output folder " +
                   Quoted(output_folder.empty() ? "." : output_folder) + ", which --resume removes";
    }
    return {};
}

} // namespace snapvane
