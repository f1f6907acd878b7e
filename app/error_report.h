#pragma once

namespace snapvane {

// Makes every error that escapes a command end that command with an error report; the program goes
// on running.
void InstallErrorReport();

} // namespace snapvane
