/*
 * Splits milliseconds into whole seconds and a remainder by integer arithmetic, so no rounding
 * creeps in.
 */
#include "rules/seconds_text.h"

namespace snapvane {

std::string SecondsText(int ms) {
    std::string text = std::to_string(ms / 1000);
    if (const int rest = ms % 1000; rest != 0) {
        // Adding 1000 keeps the leading zeros: 50 gives "1050", then "050", then "05".
        std::string decimals = std::to_string(1000 + rest).substr(1);
        while (decimals.back() == '0')
            decimals.pop_back();
        text += "." + decimals;
    }
    return text;
}

} // namespace snapvane
