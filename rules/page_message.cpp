#include "rules/page_message.h"

namespace snapvane {

std::string PageMessageText(const std::string& message) {
    std::string line;
    bool blank = false;
    for (const char c : message) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
            blank = !line.empty();
            continue;
        }
        if (blank) line += ' ';
        blank = false;
        line += c;
    }
    if (line.size() > kPageMessageLength) {
        std::size_t cut = kPageMessageLength;
        // Back to the first byte of a UTF-8 character.
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
            --cut;
        line = line.substr(0, cut) + "\u2026";
    }
    return "The page says: " + line;
}

} // namespace snapvane
