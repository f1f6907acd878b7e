#pragma once

#include <functional>
#include <optional>
#include <string>

namespace snapvane {

// One shard of a list split into count shards: index 1 to count.
struct Shard {
    int index = 1;
    int count = 1;
    bool operator==(const Shard&) const = default;
};

// What --shard asked for, as typed: "K/N", "auto" (shard and count from the cluster engine's
// environment) or "auto/N" (the shard from the environment, the count N, for engines that give no
// count, such as Kubernetes).
struct ShardChoice {
    bool from_environment = false;
    int index = 0; // 1..count; 0 with from_environment
    int count = 0; // 0 with "auto": from the environment
    bool operator==(const ShardChoice&) const = default;
};

inline constexpr int kMaxShards = 1000000;

// "2/3", "auto" or "auto/3"; nothing for anything else (0/3, 4/3, 1/0, text, blanks, signs).
std::optional<ShardChoice> ParseShardChoice(const std::string& text);

// The value of an environment variable, or nothing when it is not set.
using Environment = std::function<std::optional<std::string>(const std::string& name)>;

// The shard a choice names, and how it was found (for the log: "SLURM_ARRAY_TASK_ID=4 of
// SLURM_ARRAY_TASK_MIN=3..SLURM_ARRAY_TASK_MAX=5").
struct ChosenShard {
    Shard shard;
    std::string source;
};

// What decides an address's shard: the addresses that StableOutputName may give one name share
// it. For a plain address (IsPlainAddress) that is its name, so that addresses differing in scheme
// or port alone share a shard; for any other address, the address without its user and password
// (AddressWithoutUser), as its hashed name is of the address with its password hidden.
std::string ShardKey(const std::string& address);

// The shard, 1 to count (count 1 or more), that address falls in when a list is split into count
// shards, from the address alone: the 64-bit FNV-1a hash of ShardKey(address)'s bytes, mixed by
// MurmurHash3's 64-bit finalizer (fmix64) into h, gives shard 1 + floor(h * count / 2^64). Fixed
// for good: machines, versions and the order of a list never change it.
int ShardOfAddress(const std::string& address, int count);

// The shard of a choice. From the environment, the engine is the one whose variable is set:
//   Slurm job arrays     SLURM_ARRAY_TASK_ID, from SLURM_ARRAY_TASK_MIN (0 when not set); the count
//                        SLURM_ARRAY_TASK_COUNT, else SLURM_ARRAY_TASK_MAX - MIN + 1 (an array
//                        with a step or gaps, where the two differ, is refused)
//   Kubernetes           JOB_COMPLETION_INDEX, from 0; no count: "auto/N" gives it
//   AWS Batch            AWS_BATCH_JOB_ARRAY_INDEX, from 0; the count AWS_BATCH_JOB_ARRAY_SIZE
//   Google Cloud Batch   BATCH_TASK_INDEX, from 0; the count BATCH_TASK_COUNT
// With "auto/N" an engine's own count, where it gives one, must be N. Throws UsageError naming
// --shard and the variables at fault: none set, more than one engine's set, a value that is not a
// whole number, a shard outside 1..count, no count.
ChosenShard ResolveShard(const ShardChoice& choice, const Environment& environment);

} // namespace snapvane
