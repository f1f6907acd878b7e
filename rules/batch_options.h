#pragma once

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
    int quality = 80;          // 0..100
    bool grayscale = false;
    bool progressive = false;
    PixelSize pane{640, 480};
    PixelSize thumb{120, 90};
    int delay_ms = 0;
    int timeout_ms = 30000;
    int jobs = 0;        // 0: one per processor core
    bool resume = false; // skip the pages the report says are done and whose files are there
    bool operator==(const BatchOptions&) const = default;
};

} // namespace snapvane
