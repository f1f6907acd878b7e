#pragma once

#include "rules/http_status.h"
#include "rules/page_recipe.h"
#include "rules/shard.h"
#include "rules/usage_error.h"

#include <optional>
#include <string>
#include <vector>

namespace snapvane {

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
    std::string report = "-";  // "-": standard output; empty: none (--jsonl - without --report)
    std::string jsonl;         // the rows as JSON Lines too; "-": standard output; empty: none
    std::string html;          // the contact sheet; empty: none
    // Every page's recipe, but for what its own line of the list gives (the recipe's address is
    // the line's).
    PageRecipe recipe;
    int page_memory_mb = 2048; // a page whose process uses more fails
    // A page whose main document answered with an error status (400-599) fails, its files made
    // all the same, unless its status is one of these.
    std::vector<StatusRange> accept_status;
    int jobs = 0;        // 0: one per processor core
    bool resume = false; // skip the pages the report says are done and whose files are there
    // Given: only the lines of the list whose address falls in this shard (ShardOfAddress).
    std::optional<ShardChoice> shard;
    bool operator==(const BatchOptions&) const = default;
};

} // namespace snapvane
