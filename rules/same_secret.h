#pragma once

#include <string_view>

namespace snapvane {

// Whether a and b are the same text, taking as long whichever byte they first differ at: a
// password or a signature compared so tells nothing of how much of it was right.
inline bool SameSecret(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char differ = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        differ |= static_cast<unsigned char>(a[i] ^ b[i]);
    return differ == 0;
}

} // namespace snapvane
