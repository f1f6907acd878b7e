#pragma once

#include <string>

namespace snapvane {

// A time limit given in milliseconds, as the batch's messages say it: in seconds, with as many
// decimals as it needs ("4 s", "1.5 s", "0.25 s", "12.345 s").
std::string TimeLimitText(int ms);

} // namespace snapvane
