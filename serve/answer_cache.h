#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace snapvane {

// One answer of the service: a page's picture and its row.
struct Answer {
    std::vector<std::uint8_t> picture;
    std::string content_type; // "image/jpeg", "image/webp", "image/avif"
    std::string row;          // the page's row as JSON
    long long made_ms = 0;    // when the page was taken, in milliseconds since 1970
    // What tells this answer from any other (an entity tag's inside): of the picture's bytes.
    std::string tag;
};

// The answers kept on disk, in a folder of their own, by the key of their recipe: each as two
// files, KEY.picture and then KEY.json (which says what the picture is); an answer is there once
// its second file is, and each file is written whole or not at all (WriteFileAtomically). At most
// max_bytes are kept, the oldest answers going first, and none longer than max_age_s. What is in
// the folder when it is opened is kept, within the same bounds; half-written files are removed.
class AnswerCache {
public:
    // Makes the folder if missing. Throws FileError when it cannot be made or read.
    AnswerCache(std::string folder, long long max_bytes, int max_age_s);

    // The answer kept for key, younger than max_age_s; nothing when there is none (or it cannot
    // be read any more, when it goes).
    std::optional<Answer> Find(const std::string& key);
    // Keeps answer for key, and drops the oldest answers until the rest fit. Throws FileError
    // when it cannot be written (nothing of it is kept then).
    void Keep(const std::string& key, const Answer& answer);

    long long Bytes() const { return bytes_; }
    std::size_t Count() const { return entries_.size(); }

private:
    struct Entry {
        long long made_ms = 0;
        long long bytes = 0; // of both files
    };
    std::string PicturePath(const std::string& key) const;
    std::string RecordPath(const std::string& key) const;
    void Add(const std::string& key, Entry entry);
    void Drop(const std::string& key);
    void DropOldestBeyond(long long bound);

    std::string folder_;
    long long max_bytes_;
    int max_age_s_;
    std::map<std::string, Entry> entries_;
    std::set<std::pair<long long, std::string>> by_age_; // of entries_, the oldest first
    long long bytes_ = 0;
};

// The tag of a picture: 32 hexadecimal digits of its SHA-256.
std::string PictureTag(const std::vector<std::uint8_t>& picture);

} // namespace snapvane
