#pragma once

#include <string>

namespace snapvane {

// A time given in milliseconds, in seconds with as many decimals as it needs ("4", "1.5", "0.25",
// "12.345"): as --timeout takes it, and as messages say it, with " s" after it.
std::string SecondsText(int ms);

} // namespace snapvane
