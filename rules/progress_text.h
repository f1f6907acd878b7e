#pragma once

#include <string>

namespace snapvane {

// The batch's line for a page done, when standard error is not a terminal: "3/10 ok ADDRESS" or
// "3/10 failed ADDRESS: ERROR". Address and error come from a list or a page: they are shown as
// EscapedText has them.
std::string PageDoneLine(int done, int total, const std::string& address, bool ok,
                         const std::string& error);
// The line a failed page leaves above the progress bar: "failed ADDRESS: ERROR", escaped likewise.
std::string PageFailedLine(const std::string& address, const std::string& error);

} // namespace snapvane
