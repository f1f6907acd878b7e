/*
 * Checks, from a table of messages and expected texts, that PageMessageText puts its prefix before
 * the message, folds white space into single spaces and cuts long messages at a limit counted in
 * bytes.
 */
#include "rules/page_message.h"

#include <gtest/gtest.h>

namespace snapvane {
namespace {

TEST(PageMessageText, OneLineOfBoundedLength) {
    const std::string e_acute = "\xc3\xa9";
    struct Case {
        std::string message, text;
    };
    // A message of exactly kPageMessageLength bytes passes whole; one byte more is cut and an
    // ellipsis marks the place.
    const Case cases[] = {
        {"hello", "The page says: hello"},
        {"", "The page says: "},
        {"  two\r\n\n lines\t ", "The page says: two lines"},
        {std::string(kPageMessageLength, 'x'),
         "The page says: " + std::string(kPageMessageLength, 'x')},
        {std::string(kPageMessageLength + 1, 'x'),
         "The page says: " + std::string(kPageMessageLength, 'x') + "\u2026"},
        // A two-byte letter across the limit is left out whole.
        {std::string(kPageMessageLength - 1, 'x') + e_acute,
         "The page says: " + std::string(kPageMessageLength - 1, 'x') + "\u2026"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PageMessageText(c.message), c.text) << c.message;
}

} // namespace
} // namespace snapvane
