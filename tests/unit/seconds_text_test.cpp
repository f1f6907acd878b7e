#include "rules/seconds_text.h"

#include <gtest/gtest.h>

#include <utility>

namespace snapvane {
namespace {

TEST(SecondsText, SecondsWithTheDecimalsTheyNeed) {
    const std::pair<int, const char*> cases[] = {
        {4000, "4"},       {30000, "30"},       {1500, "1.5"},  {250, "0.25"},
        {12345, "12.345"}, {100005, "100.005"}, {1010, "1.01"}, {1, "0.001"},
    };
    for (const auto& [ms, text] : cases)
        EXPECT_EQ(SecondsText(ms), text) << ms;
}

} // namespace
} // namespace snapvane
