#pragma once

namespace snapvane {

// Makes every error that escapes a command end that command with an error report, a message box
// titled as the application is; the program goes on running. The program's entry installs it,
// once the title is set.
void InstallErrorReport();

} // namespace snapvane
