#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace snapvane {

// How many bytes the UTF-8 character at text[i] takes, with its code point in code, or 0 when the
// bytes there are no UTF-8 character (RFC 3629: no overlong forms, no surrogates, nothing above
// U+10FFFF).
std::size_t Utf8CharacterLength(std::string_view text, std::size_t i, std::uint32_t& code);

// text as it may be shown on a terminal or written into a report, where a list or a page could
// otherwise put escape sequences that retitle or recolour the terminal: every byte of a control
// character (C0, DEL, and C1 written in UTF-8) and every byte that is not part of a UTF-8
// character becomes "\xNN" (two lower-case hexadecimal digits), a backslash becomes "\\", and the
// rest stays as it is. So "a\x1b[31mb" is shown as a, "\x1b", "[31mb".
std::string EscapedText(std::string_view text);

// What EscapedText was given: "\xNN" and "\\" turned back into their bytes. Any other backslash is
// kept, so text written before it was escaped reads back as it was, unless it holds "\\" or "\x"
// and two hexadecimal digits.
std::string UnescapedText(std::string_view text);

} // namespace snapvane
