#pragma once

#include <string>

namespace snapvane {

// A modal message with one OK button, centred on the screen, titled with the program's title:
// without an icon for information, with the error icon for an error report.
void ShowMessage(const std::string& text);
void ShowErrorMessage(const std::string& text);

} // namespace snapvane
