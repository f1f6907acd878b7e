/*
 * Makes text printable and turns it back. EscapedText steps through the text by the lengths
 * Utf8CharacterLength gives, writing control characters and stray bytes in hexadecimal and
 * doubling backslashes. That doubling is what lets UnescapedText tell an escape from a backslash
 * in the original text.
 */
#include "rules/escaped_text.h"

#include <cstdint>

namespace snapvane {
namespace {

bool IsControl(std::uint32_t code) {
    return code < 0x20 || (code >= 0x7F && code <= 0x9F);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

// i must be below text.size(), and code means something only when the result is not 0. The bytes
// E2 82 AC start with 0x2, grow to 0x82, then to 0x20AC, and give length 3.
std::size_t Utf8CharacterLength(std::string_view text, std::size_t i, std::uint32_t& code) {
    const auto byte = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    if (byte < 0x80) {
        code = byte;
        return 1;
    } else if (byte >= 0xC2 && byte <= 0xDF) {
        length = 2, code = byte & 0x1F;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        length = 3, code = byte & 0x0F;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        length = 4, code = byte & 0x07;
    } else {
        return 0;
    }
    // A character cut off by the end of the text counts as none.
    if (i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) return 0;
        code = code << 6 | (next & 0x3F);
    }
    // The least code point for each length, indexed by the length. E0 80 80 decodes to 0, below
    // 0x800, and is refused as overlong.
    constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

std::string EscapedText(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string escaped;
    escaped.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t code = 0;
        const std::size_t length = Utf8CharacterLength(text, i, code);
        // A bad byte is escaped alone, so the next one is tried afresh as the start of a
        // character. A control character has all its bytes escaped: U+0085 becomes "\xc2\x85".
        if (length == 0 || IsControl(code)) {
            // The bytes of a control character, or a byte that starts no character.
            for (std::size_t k = 0; k < (length == 0 ? 1 : length); ++k) {
                const auto byte = static_cast<unsigned char>(text[i + k]);
                escaped += "\\x";
                escaped += kHex[byte >> 4];
                escaped += kHex[byte & 0xF];
            }
            i += length == 0 ? 1 : length;
            continue;
        }
        if (code == '\\') escaped += '\\';
        escaped.append(text.substr(i, length));
        i += length;
    }
    return escaped;
}

std::string UnescapedText(std::string_view text) {
    std::string plain;
    plain.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Doubled backslashes must be tested first: "\\x41" stands for the four characters "\x41",
        // not for "A".
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
            plain += '\\';
            ++i;
        } else if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' &&
                   HexDigit(text[i + 2]) >= 0 && HexDigit(text[i + 3]) >= 0) {
            plain += static_cast<char>(HexDigit(text[i + 2]) << 4 | HexDigit(text[i + 3]));
            i += 3;
        } else {
            plain += text[i];
        }
    }
    return plain;
}

} // namespace snapvane
