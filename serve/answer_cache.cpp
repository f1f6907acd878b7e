/*
 * Stores answers as pairs of files and keeps an index of their ages and sizes in memory. The
 * constructor rebuilds the index from the folder, Find looks in the index before it reads the
 * files, and Keep makes room, writes both files and then indexes them. Add and Drop are where
 * entries_, by_age_ and bytes_ change, which keeps the three in step. The class takes no lock, so
 * calls on one cache must not overlap, Find included, since it may drop an entry.
 */
#include "serve/answer_cache.h"

#include "files/file_error.h"
#include "files/file_writer.h"
#include "serve/file_text.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <system_error>

namespace snapvane {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPicture = ".picture";
constexpr const char* kRecord = ".json";

// Turns a file that cannot be read into nothing, so that callers treat it as a missing answer
// instead of failing.
std::optional<std::string> TextOf(const std::string& path) {
    try {
        return FileText(path);
    } catch (const FileError&) {
        return std::nullopt;
    }
}

void Write(const std::string& path, const std::string& text) {
    WriteFileAtomically(path, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// GLib gives microseconds since 1970; dividing by 1000 matches the unit of made_ms.
long long NowMs() {
    return g_get_real_time() / 1000;
}

// The constructor's scan passes over files whose names fail this test, so it neither indexes nor
// drops them.
bool IsKey(const std::string& name) {
    return name.size() == 64 && name.find_first_not_of("0123456789abcdef") == std::string::npos;
}

} // namespace

std::string PictureTag(const std::vector<std::uint8_t>& picture) {
    // GLib allocates the digest's text, and the unique_ptr hands it back to g_free.
    std::unique_ptr<char, decltype(&g_free)> digest(
        g_compute_checksum_for_data(G_CHECKSUM_SHA256, picture.data(), picture.size()), g_free);
    return std::string(digest.get()).substr(0, 32);
}

AnswerCache::AnswerCache(std::string folder, long long max_bytes, int max_age_s)
    : folder_(std::move(folder)), max_bytes_(max_bytes), max_age_s_(max_age_s) {
    std::error_code error;
    fs::create_directories(folder_, error);
    if (error || !fs::is_directory(folder_, error))
        throw FileError("Cannot make the cache's folder \"" + folder_ +
                        "\": " + (error ? error.message() : "it is not a folder"));
    RemoveAbandonedTemporaryFiles(folder_);
    const long long now = NowMs();
    std::vector<std::string> strays;
    for (const fs::directory_entry& file : fs::directory_iterator(folder_, error)) {
        const std::string key = file.path().stem().string();
        if (file.path().extension() != kRecord || !IsKey(key)) {
            // The folder is listed in no fixed order, so the record of this picture may still
            // come. Whether it is a stray is settled after the loop.
            if (file.path().extension() == kPicture && IsKey(key)) strays.push_back(key);
            continue;
        }
        const std::optional<std::string> record = TextOf(file.path().string());
        std::error_code size_error;
        const auto picture_bytes = fs::file_size(PicturePath(key), size_error);
        // With exceptions turned off, a damaged record gives a discarded value, which is_object
        // below refuses.
        nlohmann::json fields = nlohmann::json::parse(record.value_or(""), nullptr, false);
        // The order of these tests matters: is_object must hold before fields is indexed by name,
        // and a missing made_ms then reads as null, which is no number. The default of -1 matches
        // no file size. The LL factor keeps the product out of int, which would overflow from
        // 2147484 seconds on.
        if (!record || size_error || !fields.is_object() || !fields["made_ms"].is_number() ||
            fields.value("bytes", -1LL) != static_cast<long long>(picture_bytes) ||
            now - fields["made_ms"].get<long long>() > max_age_s_ * 1000LL) {
            Drop(key);
            continue;
        }
        const long long bytes = static_cast<long long>(record->size() + picture_bytes);
        Add(key, {fields["made_ms"].get<long long>(), bytes});
    }
    // A folder that cannot be opened gives an empty iteration, so the error shows only here.
    if (error)
        throw FileError("Cannot read the cache's folder \"" + folder_ + "\": " + error.message());
    // A picture whose record never came: its write was cut short.
    for (const std::string& key : strays)
        if (!entries_.contains(key)) Drop(key);
    // The folder may hold more than this bound allows, for instance after max_bytes was lowered.
    DropOldestBeyond(max_bytes_);
}

std::string AnswerCache::PicturePath(const std::string& key) const {
    return (fs::path(folder_) / (key + kPicture)).string();
}

std::string AnswerCache::RecordPath(const std::string& key) const {
    return (fs::path(folder_) / (key + kRecord)).string();
}

std::optional<Answer> AnswerCache::Find(const std::string& key) {
    const auto entry = entries_.find(key);
    if (entry == entries_.end()) return std::nullopt;
    // Age is judged from the index, before any file is read. An answer exactly max_age_s old is
    // still given.
    if (NowMs() - entry->second.made_ms > max_age_s_ * 1000LL) {
        Drop(key);
        return std::nullopt;
    }
    const std::optional<std::string> record = TextOf(RecordPath(key));
    const std::optional<std::string> picture = TextOf(PicturePath(key));
    nlohmann::json fields = nlohmann::json::parse(record.value_or(""), nullptr, false);
    // The files may have changed since they were indexed, so the size is checked again; a pair
    // that no longer agrees is dropped and becomes a miss.
    if (!record || !picture || !fields.is_object() ||
        fields.value("bytes", -1LL) != static_cast<long long>(picture->size())) {
        Drop(key);
        return std::nullopt;
    }
    Answer answer;
    answer.picture.assign(picture->begin(), picture->end());
    answer.content_type = fields.value("content_type", "");
    answer.row = fields.value("row", "");
    answer.made_ms = entry->second.made_ms;
    answer.tag = fields.value("tag", "");
    return answer;
}

void AnswerCache::Keep(const std::string& key, const Answer& answer) {
    // The old answer must go first: Add expects a key that is not indexed. It goes even when the
    // new answer is then not kept.
    Drop(key);
    const nlohmann::json fields = {{"made_ms", answer.made_ms},
                                   {"bytes", answer.picture.size()},
                                   {"content_type", answer.content_type},
                                   {"tag", answer.tag},
                                   {"row", answer.row}};
    const std::string record = fields.dump();
    const long long bytes = static_cast<long long>(record.size() + answer.picture.size());
    if (max_age_s_ == 0) return; // kept for no time at all
    // Room first: the cache stays within its bound while the answer is written.
    DropOldestBeyond(max_bytes_ - bytes);
    if (bytes > max_bytes_) return;
    WriteFileAtomically(PicturePath(key), answer.picture);
    try {
        Write(RecordPath(key), record);
    } catch (...) {
        // The non-throwing remove lets the write's own error reach the caller.
        std::error_code ignored;
        fs::remove(PicturePath(key), ignored);
        throw;
    }
    Add(key, {answer.made_ms, bytes});
}

void AnswerCache::Drop(const std::string& key) {
    std::error_code ignored;
    // The record first: without it, the picture is no answer.
    fs::remove(RecordPath(key), ignored);
    fs::remove(PicturePath(key), ignored);
    // A key may have files but no entry, as during the constructor's scan; then only the files go.
    // The pair in by_age_ is found through the entry's made_ms, so it must be erased before the
    // entry.
    if (const auto entry = entries_.find(key); entry != entries_.end()) {
        bytes_ -= entry->second.bytes;
        by_age_.erase({entry->second.made_ms, key});
        entries_.erase(entry);
    }
}

// The key must not be indexed yet: a second Add would count its bytes twice and could leave its
// old pair in by_age_.
void AnswerCache::Add(const std::string& key, Entry entry) {
    entries_[key] = entry;
    by_age_.insert({entry.made_ms, key});
    bytes_ += entry.bytes;
}

void AnswerCache::DropOldestBeyond(long long bound) {
    // A negative bound can never be met, so running out of entries ends the loop too.
    while (bytes_ > bound && !by_age_.empty()) {
        // This must be a copy, because Drop erases the set element that holds the key. Answers of
        // the same millisecond go in key order.
        const std::string oldest = by_age_.begin()->second;
        Drop(oldest);
    }
}

} // namespace snapvane
