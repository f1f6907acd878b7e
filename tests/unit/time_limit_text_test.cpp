/*
 * Checks that milliseconds become seconds text with trailing decimal zeros dropped.
 */
#include "rules/time_limit_text.h"

#include <gtest/gtest.h>

#include <utility>

namespace snapvane {
namespace {

TEST(TimeLimitText, SecondsWithTheDecimalsTheyNeed) {
    // 1010 keeps its inner zero but loses the last, giving "1.01 s".
    const std::pair<int, const char*> cases[] = {
        {4000, "4 s"},       {30000, "30 s"},       {1500, "1.5 s"},  {250, "0.25 s"},
        {12345, "12.345 s"}, {100005, "100.005 s"}, {1010, "1.01 s"}, {1, "0.001 s"},
    };
    for (const auto& [ms, text] : cases)
        EXPECT_EQ(TimeLimitText(ms), text) << ms;
}

} // namespace
} // namespace snapvane
