#pragma once

#include "rules/address_guard.h"
#include "rules/batch_options.h"

#include <string>
#include <vector>

namespace snapvane {

// A network given to --allow or --deny, in the order given.
struct GuardNetwork {
    bool allow = false;
    IpNetwork network;
    bool operator==(const GuardNetwork&) const = default;
};

// What snapvane --serve was asked to do: answer thumbnails over HTTP.
struct ServeOptions {
    // The pages' side, as the batch has it: jobs, page_memory_mb, and the recipe every request
    // starts from (its query's options go on top; its timeout is the longest a request may ask).
    BatchOptions batch;
    std::string host = "127.0.0.1"; // where it listens: an address, or a name ("localhost")
    int port = 8080;                // 0: a free port, said on standard error
    int queue = 16;                 // requests waiting beyond those in work; past them, 429
    std::string cache;              // the cache's folder; empty: no cache
    long long cache_bytes = 1LL << 30;
    int max_age_s = 86400; // how long an answer is kept and may be kept by others
    std::vector<GuardNetwork> networks;
    std::string key_file; // not empty: every request must be signed with its key
    bool operator==(const ServeOptions&) const = default;
};

} // namespace snapvane
