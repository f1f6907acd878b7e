#pragma once

#include <string>

namespace snapvane {

// The text of an error report: the message with a full stop added when its last character sorts
// after "." (so "Disk full" gets one, and "Done.", "Stop!" and "(none)" do not).
std::string ErrorReportText(const std::string& message);

// Makes every error that escapes a command end that command with an error report; the program goes
// on running.
void InstallErrorReport();

} // namespace snapvane
