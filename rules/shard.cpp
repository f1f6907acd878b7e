/*
 * Assigns addresses to shards and works out which shard a run takes. ShardOfAddress depends on
 * nothing but the address and the count, so separate runs agree without talking to each other. A
 * typed choice goes through ParseShardChoice, which answers nothing for bad text, and then
 * ResolveShard, which either passes K/N through or reads one engine's variables with Reader.
 * ResolveShard reports its own refusals as UsageError through Refuse, quoting what Reader has read
 * so far.
 */
#include "rules/shard.h"

#include "rules/output_names.h"
#include "rules/page_address.h"
#include "rules/usage_error.h"

#include <charconv>
#include <cstdint>
#include <vector>

namespace snapvane {
namespace {

// A whole decimal number from low to high, digits only.
std::optional<int> WholeNumber(const std::string& text, int low, int high) {
    int number = 0;
    // from_chars alone would accept a leading minus, so anything but digits is turned away first.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // A number too large for int, such as 99999999999, sets error and leaves number at 0, which a
    // low of 0 would let through if the error were not tested.
    if (error != std::errc() || end != text.data() + text.size() || number < low || number > high)
        return std::nullopt;
    return number;
}

// An engine that runs arrays of tasks, and the variables it sets in each task.
struct Engine {
    const char* name;
    const char* index; // the task's number
    const char* first; // the first task's number, when the engine sets it; else 0
    const char* count; // the number of tasks, when the engine sets it
    const char* last;  // the last task's number, when the engine sets it
};

// ResolveShard looks for the index variable of each row to recognise the engine. A null name means
// that the engine gives no such figure, and Reader::Number answers nothing for it.
constexpr Engine kEngines[] = {
    {"Slurm", "SLURM_ARRAY_TASK_ID", "SLURM_ARRAY_TASK_MIN", "SLURM_ARRAY_TASK_COUNT",
     "SLURM_ARRAY_TASK_MAX"},
    {"Kubernetes", "JOB_COMPLETION_INDEX", nullptr, nullptr, nullptr},
    {"AWS Batch", "AWS_BATCH_JOB_ARRAY_INDEX", nullptr, "AWS_BATCH_JOB_ARRAY_SIZE", nullptr},
    {"Google Cloud Batch", "BATCH_TASK_INDEX", nullptr, "BATCH_TASK_COUNT", nullptr},
};

[[noreturn]] void Refuse(const std::string& why) {
    throw UsageError("--shard: " + why);
}

// Reads an engine's variables and collects each accepted one as NAME=value, for the messages and
// the log. It holds a reference to the environment, which must outlive it.
class Reader {
public:
    explicit Reader(const Environment& environment) : environment_(environment) {}

    // The variable's whole number, or nothing when it is not set.
    std::optional<int> Number(const char* name, int low = 0, int high = 2147483647) {
        if (!name) return std::nullopt;
        const std::optional<std::string> value = environment_(name);
        if (!value) return std::nullopt;
        const std::optional<int> number = WholeNumber(*value, low, high);
        // A variable that is set but malformed is an error, not the same as one that is not set:
        // falling back to a default here could run the wrong shard.
        if (!number) Refuse(std::string(name) + " is '" + *value + "', not a whole number");
        read_ += (read_.empty() ? "" : ", ") + std::string(name) + "=" + *value;
        return number;
    }
    const std::string& Read() const { return read_; }

private:
    const Environment& environment_;
    std::string read_;
};

} // namespace

std::string ShardKey(const std::string& address) {
    return IsPlainAddress(address) ? OutputNameFor(address) : AddressWithoutUser(address);
}

int ShardOfAddress(const std::string& address, int count) {
    // The constants and shifts below decide where each address falls. Changing any of them would
    // make runs with different builds overlap or miss addresses.
    std::uint64_t h = Fnv1a64(ShardKey(address));
    // MurmurHash3's fmix64: FNV-1a alone leaves its low bits poorly mixed.
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    // The upper 64 bits of the 128-bit product are 0 to count - 1. With count 4 and h = 2^63 the
    // product is 2^65, its upper half 2, and the shard 3.
    const auto scaled = static_cast<unsigned __int128>(h) * static_cast<unsigned>(count);
    return 1 + static_cast<int>(scaled >> 64);
}

std::optional<ShardChoice> ParseShardChoice(const std::string& text) {
    if (text == "auto") return ShardChoice{.from_environment = true};
    const std::size_t slash = text.find('/');
    if (slash == std::string::npos) return std::nullopt;
    const std::string left = text.substr(0, slash);
    // The count is read first because it bounds the index: in "4/3" the 4 is refused against 3. In
    // "1/2/3" the count would be "2/3", which is not all digits.
    const std::optional<int> count = WholeNumber(text.substr(slash + 1), 1, kMaxShards);
    if (!count) return std::nullopt;
    // The index stays 0 here and ResolveShard fills it in; with plain "auto" the count stays 0
    // too.
    if (left == "auto") return ShardChoice{.from_environment = true, .count = *count};
    const std::optional<int> index = WholeNumber(left, 1, *count);
    if (!index) return std::nullopt;
    return ShardChoice{.index = *index, .count = *count};
}

ChosenShard ResolveShard(const ShardChoice& choice, const Environment& environment) {
    if (!choice.from_environment)
        return {{choice.index, choice.count},
                std::to_string(choice.index) + "/" + std::to_string(choice.count)};
    std::vector<const Engine*> found;
    std::string names;
    for (const Engine& engine : kEngines) {
        names += (names.empty() ? "" : ", ") + std::string(engine.index);
        // Being set is enough to count as found, whatever the value; Reader::Number judges the
        // value later.
        if (environment(engine.index)) found.push_back(&engine);
    }
    if (found.empty()) Refuse("auto: none of " + names + " is set (or give the shard as K/N)");
    if (found.size() > 1)
        Refuse(std::string("auto: both ") + found[0]->index + " (" + found[0]->name + ") and " +
               found[1]->index + " (" + found[1]->name + ") are set: give the shard as K/N");
    const Engine& engine = *found[0];
    Reader read(environment);
    // The variable is known to be set, so Number either returns a value or throws, and the
    // dereference holds.
    const int task = *read.Number(engine.index);
    const int first = read.Number(engine.first).value_or(0);
    const std::optional<int> count = read.Number(engine.count);
    const std::optional<int> last = read.Number(engine.last);
    std::optional<long long> engine_count;
    if (count) engine_count = *count;
    if (last) {
        // Tasks 3 to 5 span 3. Tasks 0, 2, 4, 6 and 8 span 9 against a count of 5, and are
        // refused. The sum is in long long because 0 to 2147483647 spans one more than int holds.
        const long long span = static_cast<long long>(*last) - first + 1;
        if (engine_count && *engine_count != span)
            Refuse(std::string("auto: ") + engine.name + "'s array has a step or gaps (" +
                   read.Read() + "): number its tasks without gaps, such as --array=0-9");
        engine_count = span;
    }
    if (choice.count > 0 && engine_count && *engine_count != choice.count)
        Refuse("auto/" + std::to_string(choice.count) + ": " + engine.name + " runs " +
               std::to_string(*engine_count) + " tasks (" + read.Read() + ")");
    if (choice.count == 0 && !engine_count)
        Refuse(std::string("auto: ") + engine.name + " gives no count of tasks (" + read.Read() +
               "): write --shard auto/N, N the number of tasks");
    // The refusals above leave at least one count known, and equal counts where both are, so the
    // dereference holds.
    const long long shard_count = choice.count > 0 ? choice.count : *engine_count;
    // Shifts the engine's numbering to start at 1: task 4 of an array that starts at 3 is shard 2.
    const long long index = static_cast<long long>(task) - first + 1;
    if (shard_count < 1 || shard_count > kMaxShards)
        Refuse("auto: " + std::to_string(shard_count) + " tasks (" + read.Read() +
               "): the count must be from 1 to " + std::to_string(kMaxShards));
    // Together with the check on the count, this keeps both values within int for the casts below.
    if (index < 1 || index > shard_count)
        Refuse("auto: task " + std::to_string(task) + " is not one of " +
               std::to_string(shard_count) + " numbered from " + std::to_string(first) + " (" +
               read.Read() + ")");
    return {{static_cast<int>(index), static_cast<int>(shard_count)},
            std::string(engine.name) + ": " + read.Read()};
}

} // namespace snapvane
