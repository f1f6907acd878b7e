#include "app/error_report.h"

#include <gtest/gtest.h>

namespace snapvane {
namespace {

TEST(ErrorReportText, AddsAFullStopOnlyAfterACharacterThatSortsAfterIt) {
    const std::pair<std::string, std::string> cases[] = {
        {"Disk full", "Disk full."},
        {"Error 42", "Error 42."},
        {"Done.", "Done."},
        {"Stop!", "Stop!"},
        {"(none)", "(none)"},
        {"50%", "50%"}, // "%" sorts before "."
        {"Stopped -", "Stopped -"},
        {"path/", "path/."}, // '/' sorts after '.'
        {"Größe", "Größe."}, // the last byte of a non-ASCII letter
        {"", ""},
    };
    for (const auto& [message, report] : cases)
        EXPECT_EQ(ErrorReportText(message), report) << message;
}

} // namespace
} // namespace snapvane
