#pragma once

#include "rules/shard.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace snapvane {

// A command line that cannot be run. The message names the option at fault, as it was typed.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct PixelSize {
    int width = 0;
    int height = 0;
    bool operator==(const PixelSize&) const = default;
};

// Where the addresses of a batch come from, in the order they were given: an address typed on the
// command line, or a file of addresses ("-": standard input).
struct AddressSource {
    enum class Kind { Address, File };
    Kind kind = Kind::Address;
    std::string text;
    bool operator==(const AddressSource&) const = default;
};

// What snapvane --batch was asked to do.
struct BatchOptions {
    std::vector<AddressSource> sources;
    std::string output_folder; // empty: the working folder
    std::string report = "-";  // "-": standard output
    std::string html;          // the contact sheet; empty: none
    int quality = 80;          // 0..100
    // Instead of one quality for every page, each page's own: the lowest quality whose SSIM
    // reaches target_ssim, or the highest whose JPEG takes at most max_bytes. At most one of the
    // two, and neither with a quality given.
    std::optional<double> target_ssim;  // in (0, 1]
    std::optional<long long> max_bytes; // 1 and up
    bool grayscale = false;
    bool progressive = false;
    PixelSize pane{640, 480};
    PixelSize thumb{120, 90};
    // When a page is taken: as soon as it has loaded, or once it has come to rest after that
    // (what it started has arrived and finite animations have ended), waiting at most
    // rest_limit_ms after the load.
    enum class CaptureAt { Load, Rest };
    CaptureAt capture_at = CaptureAt::Rest;
    int rest_limit_ms = 3000;
    // Not empty: a script expression of the page's that must be true before the page is taken,
    // within the timeout.
    std::string wait_for;
    int delay_ms = 0; // after the load or the rest
    int timeout_ms = 30000;
    int page_memory_mb = 2048; // a page whose process uses more fails
    int jobs = 0;              // 0: one per processor core
    bool resume = false;       // skip the pages the report says are done and whose files are there
    // Given: only the lines of the list whose address falls in this shard (ShardOfAddress).
    std::optional<ShardChoice> shard;
    bool operator==(const BatchOptions&) const = default;
};

} // namespace snapvane
