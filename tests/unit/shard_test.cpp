#include "rules/output_names.h"
#include "rules/shard.h"
#include "rules/usage_error.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace snapvane {
namespace {

// The shards of a few addresses, computed apart from the program by a few lines of Python that
// follow the definition (FNV-1a 64 of the key's UTF-8 bytes, MurmurHash3's fmix64, then
// 1 + floor(h * count / 2^64)). They must never change: machines that share a list, and
// versions of the program, must split it alike.
TEST(Shards, FixedForGood) {
    struct Case {
        std::string address;
        std::vector<int> shards; // with 1, 2, 3, 7 and 1000000 shards
    };
    const Case cases[] = {
        {"http://example.org/a/b.html", {1, 2, 3, 5, 705748}},
        {"http://example.org/page?n=2", {1, 2, 3, 6, 831079}},
        {"http://127.0.0.1:8000/a.html", {1, 2, 3, 6, 814354}},
        {"file:///tmp/a.html", {1, 1, 1, 2, 150162}},
        {"", {1, 2, 3, 7, 936770}},
        {"http://h/p?x=1", {1, 2, 3, 7, 991017}},
    };
    const int counts[] = {1, 2, 3, 7, 1000000};
    for (const Case& c : cases)
        for (std::size_t i = 0; i < std::size(counts); ++i)
            EXPECT_EQ(ShardOfAddress(c.address, counts[i]), c.shards[i])
                << c.address << " in " << counts[i];
}

// Addresses that may get one file name share a shard, where a run tells their names apart; the
// rest go by the whole address.
TEST(Shards, AddressesThatMayShareANameShareAShard) {
    const std::pair<std::string, std::string> keys[] = {
        {"http://example.org/a/b.html", "example.org_a_b.html"},
        {"https://example.org:8443/a/b.html", "example.org_a_b.html"},
        {"http://example.org/page?n=2", "http://example.org/page?n=2"},
        {"http://user:secret@example.org/page?n=2", "http://example.org/page?n=2"},
        {"http://user@example.org/page?n=2", "http://example.org/page?n=2"},
        {"http://example.org/x?mail=a@b", "http://example.org/x?mail=a@b"},
        {"file:///tmp/a.html", "file:///tmp/a.html"},
        {"about:blank", "about:blank"},
    };
    for (const auto& [address, key] : keys)
        EXPECT_EQ(ShardKey(address), key) << address;
    // Addresses given one name are in one shard, which tells their clash as any run does.
    const std::vector<std::string> addresses = {
        "http://example.org/a",    "https://example.org/a",   "http://example.org:8080/a",
        "https://example.org:1/a", "http://u:one@h/p?n=2",    "http://u:two@h/p?n=2",
        "http://u:@h/p?n=2",       "http://h/p1.html?x=1",    "http://h/p1.html-feabb010",
        "http://example.org/a?b",  "https://example.org/a?b", "http://example.org/b",
    };
    int pairs = 0;
    for (const std::string& a : addresses)
        for (const std::string& b : addresses) {
            if (a == b || StableOutputName(a) != StableOutputName(b)) continue;
            ++pairs;
            for (const int count : {2, 3, 5, 16, 1000})
                EXPECT_EQ(ShardOfAddress(a, count), ShardOfAddress(b, count))
                    << a << " and " << b << " in " << count;
        }
    EXPECT_EQ(pairs, 2 * (6 + 3)); // the four of example.org/a, and the three of h/p?n=2
}

// Lists whose addresses differ in a digit or two, as generated lists do, still split evenly.
TEST(Shards, SimilarAddressesSpreadEvenly) {
    for (const int count : {2, 3, 10}) {
        std::map<int, int> sizes;
        const int total = 30000;
        for (int i = 0; i < total; ++i)
            ++sizes[ShardOfAddress("http://shop.example/item?id=" + std::to_string(i * 2), count)];
        ASSERT_EQ(static_cast<int>(sizes.size()), count);
        for (const auto& [shard, size] : sizes) {
            EXPECT_GE(shard, 1);
            EXPECT_LE(shard, count);
            EXPECT_NEAR(size, total / count, total / count / 20) << shard << " of " << count;
        }
    }
}

TEST(Shards, TheChoiceAsTyped) {
    const std::pair<std::string, std::optional<ShardChoice>> cases[] = {
        {"1/1", ShardChoice{.index = 1, .count = 1}},
        {"2/3", ShardChoice{.index = 2, .count = 3}},
        {"3/3", ShardChoice{.index = 3, .count = 3}},
        {"1000000/1000000", ShardChoice{.index = 1000000, .count = 1000000}},
        {"auto", ShardChoice{.from_environment = true}},
        {"auto/4", ShardChoice{.from_environment = true, .count = 4}},
        {"0/3", std::nullopt},
        {"4/3", std::nullopt},
        {"1/0", std::nullopt},
        {"0/0", std::nullopt},
        {"1/1000001", std::nullopt},
        {"one/3", std::nullopt},
        {"1/three", std::nullopt},
        {"-1/3", std::nullopt},
        {"+1/3", std::nullopt},
        {" 1/3", std::nullopt},
        {"1/3 ", std::nullopt},
        {"1 /3", std::nullopt},
        {"1/3/5", std::nullopt},
        {"1", std::nullopt},
        {"/3", std::nullopt},
        {"1/", std::nullopt},
        {"", std::nullopt},
        {"auto/0", std::nullopt},
        {"AUTO", std::nullopt},
        {"auto/", std::nullopt},
        {"99999999999999999999/3", std::nullopt},
    };
    for (const auto& [text, choice] : cases)
        EXPECT_EQ(ParseShardChoice(text), choice) << text;
}

Environment With(std::map<std::string, std::string> variables) {
    return [variables](const std::string& name) -> std::optional<std::string> {
        const auto found = variables.find(name);
        if (found == variables.end()) return std::nullopt;
        return found->second;
    };
}

TEST(Shards, FromTheEnginesEnvironment) {
    const ShardChoice automatic{.from_environment = true};
    const ShardChoice automatic_of_4{.from_environment = true, .count = 4};
    struct Case {
        ShardChoice choice;
        std::map<std::string, std::string> environment;
        Shard shard;
    };
    const Case cases[] = {
        // Slurm: --array=0-2, and --array=1-3 as many number them; either count will do.
        {automatic,
         {{"SLURM_ARRAY_TASK_ID", "0"},
          {"SLURM_ARRAY_TASK_MIN", "0"},
          {"SLURM_ARRAY_TASK_MAX", "2"},
          {"SLURM_ARRAY_TASK_COUNT", "3"}},
         {1, 3}},
        {automatic,
         {{"SLURM_ARRAY_TASK_ID", "3"},
          {"SLURM_ARRAY_TASK_MIN", "1"},
          {"SLURM_ARRAY_TASK_MAX", "3"}},
         {3, 3}},
        {automatic, {{"SLURM_ARRAY_TASK_ID", "1"}, {"SLURM_ARRAY_TASK_COUNT", "2"}}, {2, 2}},
        // Kubernetes gives the index only.
        {automatic_of_4, {{"JOB_COMPLETION_INDEX", "3"}}, {4, 4}},
        {automatic_of_4, {{"JOB_COMPLETION_INDEX", "0"}}, {1, 4}},
        {automatic,
         {{"AWS_BATCH_JOB_ARRAY_INDEX", "4"}, {"AWS_BATCH_JOB_ARRAY_SIZE", "5"}},
         {5, 5}},
        {automatic_of_4,
         {{"AWS_BATCH_JOB_ARRAY_INDEX", "1"}, {"AWS_BATCH_JOB_ARRAY_SIZE", "4"}},
         {2, 4}},
        {automatic, {{"BATCH_TASK_INDEX", "0"}, {"BATCH_TASK_COUNT", "1"}}, {1, 1}},
        // Given as K/N, the environment is not read.
        {ShardChoice{.index = 2, .count = 3}, {{"JOB_COMPLETION_INDEX", "x"}}, {2, 3}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResolveShard(c.choice, With(c.environment)).shard, c.shard)
            << testing::PrintToString(c.environment);
    EXPECT_EQ(ResolveShard(automatic, With(cases[0].environment)).source,
              "Slurm: SLURM_ARRAY_TASK_ID=0, SLURM_ARRAY_TASK_MIN=0, SLURM_ARRAY_TASK_COUNT=3, "
              "SLURM_ARRAY_TASK_MAX=2");
}

TEST(Shards, AnEnvironmentThatNamesNoShardIsBadUsage) {
    const ShardChoice automatic{.from_environment = true};
    const ShardChoice automatic_of_4{.from_environment = true, .count = 4};
    struct Case {
        ShardChoice choice;
        std::map<std::string, std::string> environment;
        std::string says; // a part of the message
    };
    const Case cases[] = {
        {automatic, {}, "none of SLURM_ARRAY_TASK_ID, JOB_COMPLETION_INDEX"},
        {automatic, {{"SLURM_ARRAY_TASK_COUNT", "3"}}, "none of"},
        {automatic, {{"JOB_COMPLETION_INDEX", "2"}}, "Kubernetes gives no count"},
        {automatic, {{"SLURM_ARRAY_TASK_ID", "2"}}, "Slurm gives no count"},
        {automatic_of_4, {{"JOB_COMPLETION_INDEX", "4"}}, "task 4 is not one of 4"},
        {automatic_of_4, {{"JOB_COMPLETION_INDEX", "two"}}, "JOB_COMPLETION_INDEX is 'two'"},
        {automatic_of_4, {{"JOB_COMPLETION_INDEX", "-1"}}, "JOB_COMPLETION_INDEX is '-1'"},
        {automatic_of_4, {{"JOB_COMPLETION_INDEX", ""}}, "JOB_COMPLETION_INDEX is ''"},
        {automatic,
         {{"SLURM_ARRAY_TASK_ID", "4"},
          {"SLURM_ARRAY_TASK_MIN", "0"},
          {"SLURM_ARRAY_TASK_MAX", "4"},
          {"SLURM_ARRAY_TASK_COUNT", "3"}},
         "a step or gaps"},
        {automatic,
         {{"SLURM_ARRAY_TASK_ID", "0"},
          {"SLURM_ARRAY_TASK_MIN", "1"},
          {"SLURM_ARRAY_TASK_MAX", "3"}},
         "task 0 is not one of 3 numbered from 1"},
        {automatic_of_4,
         {{"AWS_BATCH_JOB_ARRAY_INDEX", "1"}, {"AWS_BATCH_JOB_ARRAY_SIZE", "5"}},
         "auto/4: AWS Batch runs 5 tasks"},
        {automatic,
         {{"BATCH_TASK_INDEX", "0"}, {"BATCH_TASK_COUNT", "0"}},
         "the count must be from 1"},
        {automatic_of_4,
         {{"SLURM_ARRAY_TASK_ID", "1"}, {"JOB_COMPLETION_INDEX", "1"}},
         "both SLURM_ARRAY_TASK_ID (Slurm) and JOB_COMPLETION_INDEX (Kubernetes)"},
    };
    for (const Case& c : cases) {
        try {
            ResolveShard(c.choice, With(c.environment));
            ADD_FAILURE() << "no error for " << testing::PrintToString(c.environment);
        } catch (const UsageError& error) {
            const std::string message = error.what();
            EXPECT_TRUE(message.starts_with("--shard: ")) << message;
            EXPECT_NE(message.find(c.says), std::string::npos) << message;
        }
    }
}

} // namespace
} // namespace snapvane
