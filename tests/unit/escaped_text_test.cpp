#include "rules/escaped_text.h"
#include "rules/progress_text.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <random>

namespace snapvane {
namespace {

using namespace std::string_literals;

// Whether text is UTF-8, as glibc's iconv decodes it (an oracle apart from the code under test).
bool IsUtf8ByIconv(const std::string& text) {
    const iconv_t convert = ::iconv_open("UTF-32LE", "UTF-8");
    std::string in = text;
    std::string out(4 * text.size() + 4, '\0');
    char* in_at = in.data();
    char* out_at = out.data();
    std::size_t in_left = in.size(), out_left = out.size();
    const std::size_t done = ::iconv(convert, &in_at, &in_left, &out_at, &out_left);
    ::iconv_close(convert);
    return done != static_cast<std::size_t>(-1) && in_left == 0;
}

// Whether a terminal would take any byte of text as (part of) a control: C0, DEL, and C1 both as
// single bytes (terminals in an 8-bit mode) and in UTF-8.
bool HoldsControl(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) return true;
        if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F)
            return true;
    }
    return false;
}

TEST(EscapedText, ControlsAndStrayBytesAreWrittenOut) {
    const std::pair<std::string, std::string> cases[] = {
        {"http://example.org/a b", "http://example.org/a b"},
        {"\x1b]0;owned\a", "\\x1b]0;owned\\x07"},                 // retitles an xterm
        {"red \x1b[31mtext\x1b[0m", "red \\x1b[31mtext\\x1b[0m"}, // recolours it
        {"nul \0 tab\t cr\r lf\n del\x7f"s, "nul \\x00 tab\\x09 cr\\x0d lf\\x0a del\\x7f"},
        {"csi \xc2\x9b"
         "31m",
         "csi \\xc2\\x9b31m"}, // C1 in UTF-8
        {"stray \x9b \xff \xc3", "stray \\x9b \\xff \\xc3"},
        {"overlong \xc0\xaf", "overlong \\xc0\\xaf"},
        {"caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80"},
        {"back\\slash \\x1b", "back\\\\slash \\\\x1b"},
        {"", ""},
    };
    for (const auto& [text, shown] : cases) {
        EXPECT_EQ(EscapedText(text), shown) << shown;
        EXPECT_EQ(UnescapedText(shown), text) << shown;
    }
    // Text written before escaping, with a lone backslash, reads back as it was.
    EXPECT_EQ(UnescapedText("a\\b \\x \\xz1 end\\"), "a\\b \\x \\xz1 end\\");
}

// Any bytes at all come out as UTF-8 without a control character, and read back as they were.
TEST(EscapedText, AnyBytesComeOutPrintableAndReadBack) {
    std::mt19937 random(26);
    const std::string pieces[] = {"\x1b",         "\\",   "\\x", "\xc2\x9b", "\xe2\x80",
                                  "\xef\xbb\xbf", "\r\n", "\0"s, "a",        "\xc3\xa9"};
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        const int length = static_cast<int>(random() % 40);
        for (int i = 0; i < length; ++i)
            text += random() % 2 ? std::string(1, static_cast<char>(random() % 256))
                                 : pieces[random() % std::size(pieces)];
        const std::string shown = EscapedText(text);
        ASSERT_FALSE(HoldsControl(shown)) << shown;
        ASSERT_TRUE(IsUtf8ByIconv(shown)) << shown;
        ASSERT_EQ(UnescapedText(shown), text) << shown;
    }
}

TEST(ProgressText, AddressesAndErrorsAreShownEscaped) {
    EXPECT_EQ(PageDoneLine(3, 10, "http://a/", true, ""), "3/10 ok http://a/");
    EXPECT_EQ(PageDoneLine(4, 10, "\x1b]0;x\a", false, "The address holds a control character"),
              "4/10 failed \\x1b]0;x\\x07: The address holds a control character");
    EXPECT_EQ(PageFailedLine("http://a/\x1b[2J", "The page said\n\x1b[31mno"),
              "failed http://a/\\x1b[2J: The page said\\x0a\\x1b[31mno");
}

} // namespace
} // namespace snapvane
