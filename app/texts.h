/*
 * Turns whole numbers into display text, with no range check or digit grouping.
 */
#pragma once

#include <string>

namespace snapvane {

// "80%"
inline std::string PercentText(int percent) {
    return std::to_string(percent) + "%";
}
// "32454 bytes"
inline std::string SizeText(long long bytes) {
    return std::to_string(bytes) + " bytes";
}

} // namespace snapvane
