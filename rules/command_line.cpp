/*
 * Turns a command line, or the JSON members of one listed page, into checked options, and builds
 * the --help text. One table, kOptions, drives it all: ParseCommandLine picks the mode from the
 * first of --batch, --join and --serve, and that mode's reader walks the arguments, with
 * ReadOption finding the table entry and Apply running it. Checks that involve several options
 * wait until the walk is over, so the order of options does not matter to them. PageRecipeOf lays
 * a page's own options over the command line's recipe through the same entries. Bad input leaves
 * as a UsageError.
 */
#include "rules/command_line.h"

#include "rules/cookie_file.h"
#include "rules/page_address.h"
#include "rules/proxy_route.h"
#include "rules/seconds_text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace snapvane {
namespace {

// Declared ahead because the two types need each other: the functions in OptionSpec take a Found,
// and a Found points to its OptionSpec.
struct Found;

// One option: how it is typed, what --help says of it and what it does. The table below is the
// only list of options: the parser reads it and --help is made from it.
struct OptionSpec {
    // Without the dashes. It is also the member name in a page's JSON object, which LongOption
    // looks up.
    const char* long_name;
    char short_name = 0; // 0: none
    // What --help calls its value ("N", "FILE"); nullptr: the option takes no value.
    const char* value = nullptr;
    // Its explanation in --help, or nullptr for none.
    const char* help = nullptr;
    // Not null: the value it has when not given, as typed, taken from BatchOptions{}; --help shows
    // it after the explanation, "(default 80)".
    std::string (*shown_default)(const BatchOptions&) = nullptr;
    // Not null: --help lists it at the end of the line before, after this text.
    const char* joins = nullptr;
    // Missing from the list of options in --help (it is in the usage lines above it).
    bool unlisted = false;
    // Also an option of --join.
    bool joins_reports = false;
    // An option of the whole run that --serve takes too (a page's options it always takes, as
    // the defaults of every request).
    bool serves = false;
    // What it does: to the run's options (apply), or to the recipe of every page (apply_page, or
    // page_flag for an option without a value), which a page's own line of the list may give it
    // instead. None of them: it does what `mode` says instead of running anything else, the
    // window or the batch.
    void (*apply)(BatchOptions&, const Found&) = nullptr;
    // An entry that sets this or page_flag may stand in a page's JSON object; PageRecipeOf refuses
    // the others as options of the whole run.
    void (*apply_page)(PageRecipe&, const Found&) = nullptr;
    // A pointer to the bool member to set. The command line can only turn it on, while a page's
    // JSON may also give false.
    bool PageRecipe::*page_flag = nullptr;
    // Not null: the option may be given again, each time adding to what it gave; a page's line
    // gives its own in place of the command line's (all of them, as a list).
    void (*clear_page)(PageRecipe&) = nullptr;
    // An option of --serve alone.
    void (*apply_serve)(ServeOptions&, const Found&) = nullptr;
    // Read only when ChoosesMode is true; for the other entries the initial value means nothing.
    CommandLine::Mode mode = CommandLine::Mode::Batch;
    // True for --help and --version, which end the walk. --batch, --join and --serve have an apply
    // that does nothing, so that they count as ordinary options here and the walk goes on past
    // them. An entry added without any action would be taken for a mode.
    bool ChoosesMode() const { return !apply && !apply_page && !page_flag && !apply_serve; }
    bool IsPages() const { return apply_page || page_flag; }
};

// One option as typed: its entry, the spelling used (for messages) and its value, if it has one.
struct Found {
    // Points into kOptions, so two Founds are of the same option exactly when these pointers are
    // equal, whether it was typed short or long.
    const OptionSpec* spec = nullptr;
    std::string typed;
    // Empty for an option that takes no value. ReadOption fills it for the others, so the readers
    // below use it without checking.
    std::optional<std::string> value;
};

// Readers of option values, for the table. Each throws UsageError naming the option as typed.

constexpr int kMaxSide = 8192;

// Needs found.value, and puts it in the message: a reader whose value may be secret throws its own
// error instead. As it does not return, readers can end on it without a result.
[[noreturn]] void Bad(const Found& found, const std::string& expected) {
    throw UsageError(found.typed + ": expected " + expected + ", not '" + *found.value + "'");
}

// A whole decimal number in [low, high], nothing before or after it.
int WholeNumber(const Found& found, int low, int high, const std::string& expected) {
    // from_chars skips no blanks and takes no plus sign, and reports a number too big for int as
    // an error. Comparing end with the end of the text refuses leftovers, such as the "x" of
    // "80x".
    const std::string& text = *found.value;
    int number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || number < low ||
        number > high)
        Bad(found, expected);
    return number;
}

// Splits at the first x and reads each side as a number, so "640x480x2" fails on its height,
// "480x2".
PixelSize Size(const Found& found) {
    const std::string& text = *found.value;
    const std::string expected =
        "a size WxH, such as 640x480, each side 1 to " + std::to_string(kMaxSide);
    const std::size_t x = text.find('x');
    if (x == std::string::npos) Bad(found, expected);
    // Copies that differ only in the value, so that WholeNumber can read each side.
    Found width = found, height = found;
    width.value = text.substr(0, x);
    height.value = text.substr(x + 1);
    try {
        return {WholeNumber(width, 1, kMaxSide, expected),
                WholeNumber(height, 1, kMaxSide, expected)};
    } catch (const UsageError&) {
        // Throws again with the whole value as typed: WholeNumber's message would show only the
        // side that failed, "0" rather than "0x480".
        Bad(found, expected);
    }
}

// Seconds, whole or with decimals, more than 0 and at most a day; as milliseconds.
int Seconds(const Found& found) {
    const std::string& text = *found.value;
    const std::string expected = "a number of seconds above 0 and at most 86400";
    double seconds = 0;
    // The fixed format takes no exponent, so "1e3" stops at the e and is refused as having
    // leftovers. Writing the test as !(seconds > 0) also refuses NaN, for which every comparison
    // is false, and infinity fails the upper bound.
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), seconds, std::chars_format::fixed);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        !(seconds > 0) || seconds > 86400)
        Bad(found, expected);
    // Rounds to the nearest millisecond but never down to 0: "0.25" gives 250, and "0.0001" gives
    // 1. The largest value, 86400 seconds, is 86400000 and fits an int.
    return std::max(1, static_cast<int>(std::lround(seconds * 1000)));
}

// A decimal number above 0 and at most 1, as typed ("0.95", "1", ".9").
double Fraction(const Found& found) {
    const std::string& text = *found.value;
    const std::string expected = "a number above 0 and at most 1, such as 0.95";
    double number = 0;
    // Refuses exponents, leftovers and NaN in the same way as Seconds.
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), number, std::chars_format::fixed);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !(number > 0) ||
        number > 1)
        Bad(found, expected);
    return number;
}

// Values as the options take them, for the defaults --help shows.
std::string SizeText(PixelSize size) {
    // Written in the form that Size reads, so the default shown by --help can be typed back.
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

// A value that must not be empty.
const std::string& NotEmpty(const Found& found, const std::string& expected) {
    // The reference returned leads into found, so it must be copied before found goes away.
    if (found.value->empty()) Bad(found, expected);
    return *found.value;
}

// Reads a file given as an option's value, whole. Throws UsageError naming the option.
std::string ReadGivenFile(const Found& found, const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // errno still holds the reason here because nothing else has run since the open failed.
    if (!file)
        throw UsageError(found.typed + ": cannot read '" + path + "': " + std::strerror(errno));
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) throw UsageError(found.typed + ": cannot read '" + path + "'");
    return text;
}

// A script or a style sheet: typed, or "@FILE" for the one in FILE.
GivenText TextOrFile(const Found& found, const std::string& expected) {
    const std::string& value = NotEmpty(found, expected + ", or @FILE");
    // A text given directly leaves the path empty; one read from a file keeps the path beside it.
    // A leading @ means a file whatever follows, so a style sheet that opens with an at-rule has
    // to come from a file or start with a blank.
    if (!value.starts_with('@')) return {value, ""};
    const std::string path = value.substr(1);
    // A lone "@" names no file.
    if (path.empty()) Bad(found, "@ and a file name");
    return {ReadGivenFile(found, path), path};
}

// A text that goes into a request as it is: no control characters.
const std::string& Printable(const Found& found, const std::string& expected) {
    // A line break in the value could end the header it goes into and begin another, so control
    // characters are refused, except the tab. The message leaves the value out.
    const std::string& value = NotEmpty(found, expected);
    if (std::any_of(value.begin(), value.end(),
                    [](unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; }))
        throw UsageError(found.typed + ": expected " + expected + ", without control characters");
    return value;
}

// "Name: value". The value may be a secret: no message shows it.
HttpHeader Header(const Found& found) {
    const std::string& text = *found.value;
    const std::string expected = "a header 'Name: value'";
    const std::size_t colon = text.find(':');
    // Without a colon this is the whole text, and the check below refuses it without showing it.
    const std::string name = text.substr(0, colon);
    // A name is a token: letters, digits and !#$%&'*+-.^_`|~.
    const bool token = !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        // The character is unsigned because isalnum is undefined for negative values, which bytes
        // above 127 would be where char is signed.
        return std::isalnum(c) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
    });
    if (colon == std::string::npos || !token)
        throw UsageError(found.typed + ": expected " + expected + ", the name a token");
    std::string value = text.substr(colon + 1);
    // Trims blanks at both ends. For a value of blanks alone, find_first_not_of gives npos, which
    // min turns into the full length, so everything goes. In the next step npos + 1 is 0, which is
    // right for an empty text. An empty value is accepted.
    value.erase(0, std::min(value.find_first_not_of(" \t"), value.size()));
    value.erase(value.find_last_not_of(" \t") + 1);
    // Checked after trimming, so a tab can only remain inside the value. The message gives the
    // header's name, not its value.
    if (std::any_of(value.begin(), value.end(),
                    [](unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; }))
        throw UsageError(found.typed + ": the value of " + name +
                         " holds a control character (a line break?)");
    // What frames the request is the engine's to say.
    std::string lower = name;
    // Header names are compared without regard to case, so "Host" and "HOST" must both match the
    // lower-case list. The header itself keeps the case it was typed in.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* framing : {"host", "content-length", "transfer-encoding", "connection"})
        if (lower == framing)
            throw UsageError(found.typed + ": " + name +
                             " is the engine's to set for each request, not a header to add");
    return {name, value};
}

std::string ProxyAddress(const Found& found) {
    const std::string& value = *found.value;
    // An empty answer means the address is acceptable; otherwise it is a phrase that fits after
    // "expected".
    if (const std::string problem = ProxyProblem(value); !problem.empty())
        // A password in it is not shown.
        throw UsageError(found.typed + ": expected " + problem + ", not '" + AddressForShow(value) +
                         "'");
    return value;
}

// The file is read while the options are parsed, so one that cannot be opened is bad usage and no
// page has been loaded yet.
std::vector<Cookie> CookiesOf(const Found& found) {
    const std::string& path = NotEmpty(found, "a cookies.txt file");
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw UsageError(found.typed + ": cannot read '" + path + "': " + std::strerror(errno));
    return ReadCookieFile(file, path, static_cast<long long>(std::time(nullptr)));
}

// "HOST:PORT", the host an address ("127.0.0.1", "[::1]") or a name ("localhost").
void Listen(ServeOptions& options, const Found& found) {
    const std::string& text = *found.value;
    const std::string expected = "HOST:PORT, such as 127.0.0.1:8080 or [::1]:8080";
    // The last colon separates the port, since an IPv6 host has colons of its own: "[::1]:8080"
    // splits into "[::1]" and "8080". A colon at the very start would leave no host.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) Bad(found, expected);
    std::string host = text.substr(0, colon);
    if (host.starts_with('[')) {
        // At least three characters, so that "[]" is refused. "[::1]" without a port is refused
        // here too: its last colon leaves "[:" as the host, with no closing bracket.
        if (!host.ends_with(']') || host.size() < 3) Bad(found, expected);
        // The host is kept without its brackets: "[::1]" becomes "::1".
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string::npos) {
        Bad(found, expected); // an IPv6 address goes in brackets
    }
    // Catches what the bracket test lets through, such as a path, a blank or a second pair of
    // brackets.
    if (host.find_first_of(" /[]") != std::string::npos) Bad(found, expected);
    Found port = found;
    // Empty when nothing follows the colon, which WholeNumber refuses. Its error shows only the
    // port part.
    port.value = text.substr(colon + 1);
    options.host = host;
    options.port = WholeNumber(port, 0, 65535, expected);
}

// A number of bytes, with K, M, G or T after it for 1024 times each ("512M", "2G").
long long ByteSize(const Found& found) {
    const std::string expected = "a number of bytes, such as 500000000, 512M or 2G";
    std::string text = *found.value;
    long long unit = 1;
    if (!text.empty()) {
        // The position in this string gives the power of 1024, so the order of the letters
        // matters.
        const std::string units = "KMGT";
        if (const std::size_t at = units.find(
                static_cast<char>(std::toupper(static_cast<unsigned char>(text.back()))));
            at != std::string::npos) {
            // K is at 0 and gives 1 << 10; G is at 2 and gives 1 << 30. So "512M" comes to 512 *
            // 1048576 = 536870912.
            unit = 1LL << (10 * (at + 1));
            text.pop_back();
        }
    }
    // A unit letter alone, such as "M", leaves an empty text here and is refused. The bound is
    // divided by the unit before comparing, so that the product below cannot overflow: with G, at
    // most 1048576 is accepted, which makes exactly 1 << 50.
    long long number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || number < 1 ||
        number > (1LL << 50) / unit)
        Bad(found, expected);
    return number * unit;
}

IpNetwork Network(const Found& found) {
    const std::optional<IpNetwork> network = ParseIpNetwork(*found.value);
    if (!network)
        Bad(found, "a network such as 10.0.0.0/8, fd00::/8 or 127.0.0.2 (the bits past the "
                   "prefix zero)");
    return *network;
}

// Every option, in the order --help lists them. To add one: an entry here, a field in
// BatchOptions or PageRecipe (whose initial value is the default --help shows), its line of --help
// in docs/batch.md, and its entry in the manual page and the bash completion; a field of the
// recipe that shapes the files goes into FileSettings too.
constexpr OptionSpec kOptions[] = {
    {.long_name = "input",
     .short_name = 'i',
     .value = "FILE",
     .help = "more addresses, one a line (\"-\": standard input; blank lines and lines starting "
             "with # skipped), or a page's own options too as a JSON object a line, "
             "{\"url\": URL, \"OPTION\": VALUE...}",
     .joins_reports = true,
     .apply =
         [](BatchOptions& options, const Found& found) {
             // Goes into the same list as the addresses typed, which keeps files and addresses in
             // the order they were given. ReadJoin takes its lists from here too.
             options.sources.push_back({AddressSource::Kind::File,
                                        NotEmpty(found, "a file name, or - for standard input")});
         }},
    {.long_name = "output",
     .short_name = 'o',
     .value = "DIR",
     .help = "where the files go (default: the working folder; made if missing)",
     .apply = [](BatchOptions& options,
                 const Found& found) { options.output_folder = NotEmpty(found, "a folder name"); }},
    {.long_name = "format",
     .value = "FORMAT",
     .help = "the picture beside the BMP: jpeg, webp, avif, or auto: of the three, the smallest "
             "file that meets --target-ssim, or the closest within --max-bytes",
     .shown_default =
         [](const BatchOptions& options) { return std::string(FormatName(options.recipe.format)); },
     .apply_page =
         [](PageRecipe& recipe, const Found& found) {
             // Compared with the names FormatName gives, exactly and with case, so the values
             // accepted and the default shown by --help are spelled alike.
             for (const PageRecipe::Format format :
                  {PageRecipe::Format::Jpeg, PageRecipe::Format::Webp, PageRecipe::Format::Avif,
                   PageRecipe::Format::Auto})
                 if (*found.value == FormatName(format)) {
                     // Whether auto has a target to compare files at is left to CheckFormat, since
                     // --target-ssim or --max-bytes may come later.
                     recipe.format = format;
                     return;
                 }
             Bad(found, "jpeg, webp, avif or auto");
         }},
    {.long_name = "quality",
     .short_name = 'q',
     .value = "N",
     .help = "quality 0..100, on the format's own scale",
     .shown_default =
         [](const BatchOptions& options) { return std::to_string(options.recipe.quality); },
     .apply_page =
         [](PageRecipe& recipe, const Found& found) {
             // Each of the three options that choose the quality clears the other two's choice.
             // This lets a page's line replace the command line's: with --target-ssim 0.95 for the
             // run, a page with "quality": 80 is written at 80. Two of them in one place are
             // refused before it comes to that.
             recipe.quality = WholeNumber(found, 0, 100, "a whole number from 0 to 100");
             recipe.target_ssim.reset();
             recipe.max_bytes.reset();
         }},
    {.long_name = "target-ssim",
     .value = "S",
     .help = "each page's lowest quality whose SSIM is at least S (0 < S <= 1)",
     .apply_page =
         [](PageRecipe& recipe, const Found& found) {
             // The plain quality needs no clearing, as it has no unset state: CheckFormat and the
             // other two options look only at whether a target or a byte limit is present.
             recipe.target_ssim = Fraction(found);
             recipe.max_bytes.reset();
         }},
    {.long_name = "max-bytes",
     .value = "N",
     .help = "each page's highest quality whose file takes at most N bytes",
     .apply_page =
         [](PageRecipe& recipe, const Found& found) {
             // The upper bound is the largest value of a 32-bit int, which WholeNumber reads into.
             recipe.max_bytes =
                 WholeNumber(found, 1, 2147483647, "a whole number of bytes, 1 or more");
             recipe.target_ssim.reset();
         }},
    {.long_name = "grayscale", .page_flag = &PageRecipe::grayscale},
    {.long_name = "progressive", .joins = ", ", .page_flag = &PageRecipe::progressive},
    {.long_name = "optimize", .joins = ", ", .page_flag = &PageRecipe::optimize},
    {.long_name = "pane",
     .value = "WxH",
     .help = "the page pane's size in CSS pixels",
     .shown_default = [](const BatchOptions& options) { return SizeText(options.recipe.pane); },
     .apply_page = [](PageRecipe& recipe, const Found& found) { recipe.pane = Size(found); }},
    {.long_name = "scale",
     .value = "N",
     .help = "draw each page at N device pixels per CSS pixel (devicePixelRatio), 1 to 4, and "
             "make the miniature from that",
     .shown_default =
         [](const BatchOptions& options) { return std::to_string(options.recipe.scale); },
     .apply_page =
         [](PageRecipe& recipe, const Found& found) {
             recipe.scale = WholeNumber(found, 1, 4, "a whole number from 1 to 4");
         }},
    {.long_name = "full-page",
     .help = "the whole document, not the pane's view of it: the miniature keeps --thumb's width "
             "and takes the document's proportions, down to 16384 pixels of the drawing",
     .page_flag = &PageRecipe::full_page},
    {.long_name = "selector",
     .value = "CSS",
     .help = "only the box of the first element that CSS selects (a page where none is fails)",
     .apply_page = [](PageRecipe& recipe,
                      const Found& found) { recipe.selector = NotEmpty(found, "a CSS selector"); }},
    {.long_name = "thumb",
     .value = "WxH",
     .help = "the miniature's size",
     .shown_default = [](const BatchOptions& options) { return SizeText(options.recipe.thumb); },
     .joins_reports = true,
     .apply_page = [](PageRecipe& recipe, const Found& found) { recipe.thumb = Size(found); }},
    {.long_name = "capture-at",
     .value = "WHEN",
     .help = "take each page at 'load', or once it has come to 'rest' after that",
     .shown_default =
         [](const BatchOptions& options) {
             return std::string(options.recipe.capture_at == PageRecipe::CaptureAt::Load ? "load"
                                                                                         : "rest");
         },
     .apply_page =
         [](PageRecipe& recipe, const Found& found) {
             // Spelled as shown_default above prints them; another case, such as "Load", is
             // refused.
             if (*found.value == "load")
                 recipe.capture_at = PageRecipe::CaptureAt::Load;
             else if (*found.value == "rest")
                 recipe.capture_at = PageRecipe::CaptureAt::Rest;
             else
                 Bad(found, "load or rest");
         }},
    {.long_name = "rest-limit",
     .value = "MS",
     .help = "wait at most MS after the load for the page to come to rest",
     .shown_default =
         [](const BatchOptions& options) { return std::to_string(options.recipe.rest_limit_ms); },
     .apply_page =
         [](PageRecipe& recipe, const Found& found) {
             // Zero is allowed, and so is a limit longer than the timeout: CheckTimes compares
             // only the delay.
             recipe.rest_limit_ms =
                 WholeNumber(found, 0, 600000, "milliseconds, a whole number from 0 to 600000");
         }},
    {.long_name = "wait-for",
     .value = "JS",
     .help = "wait until the page's script expression JS is true, within the timeout",
     .apply_page =
         [](PageRecipe& recipe, const Found& found) {
             // Blanks alone are no expression: every page would wait for them until its timeout.
             if (found.value->find_first_not_of(" \t\r\n\f\v") == std::string::npos)
                 Bad(found, "a script expression");
             // Stored as typed, outer blanks included. The expression itself is not checked here.
             recipe.wait_for = *found.value;
         }},
    {.long_name = "delay",
     .value = "MS",
     .help = "wait MS more after the load or the rest, before capturing",
     .shown_default =
         [](const BatchOptions& options) { return std::to_string(options.recipe.delay_ms); },
     .apply_page =
         [](PageRecipe& recipe, const Found& found) {
             // Each bound is checked here, but whether the delay fits within the timeout is left
             // to CheckTimes, as --timeout may come later or from the page's line.
             recipe.delay_ms =
                 WholeNumber(found, 0, 600000, "milliseconds, a whole number from 0 to 600000");
         }},
    {.long_name = "timeout",
     .value = "S",
     .help = "fail a page not taken within S seconds of its request, the rest and the delay "
             "included",
     .shown_default =
         [](const BatchOptions& options) { return SecondsText(options.recipe.timeout_ms); },
     .apply_page = [](PageRecipe& recipe,
                      const Found& found) { recipe.timeout_ms = Seconds(found); }},
    {.long_name = "javascript",
     .value = "JS",
     .help = "run the script JS (or FILE's, for @FILE) in each page after its load, before the "
             "rest; an error it throws fails the page",
     .apply_page = [](PageRecipe& recipe,
                      const Found& found) { recipe.javascript = TextOrFile(found, "a script"); }},
    {.long_name = "style",
     .value = "CSS",
     .help = "add the style sheet CSS (or FILE's, for @FILE) to each page",
     .apply_page = [](PageRecipe& recipe,
                      const Found& found) { recipe.style = TextOrFile(found, "a style sheet"); }},
    {.long_name = "hide",
     .value = "CSS",
     .help = "hide every element that CSS selects (visibility: hidden): banners, overlays",
     .apply_page = [](PageRecipe& recipe,
                      const Found& found) { recipe.hide = NotEmpty(found, "a CSS selector"); }},
    {.long_name = "color-scheme",
     .value = "SCHEME",
     .help = "what the pages' prefers-color-scheme answers: 'light' or 'dark'",
     .shown_default =
         [](const BatchOptions& options) {
             return std::string(
                 options.recipe.color_scheme == PageRecipe::ColorScheme::Dark ? "dark" : "light");
         },
     .apply_page =
         [](PageRecipe& recipe, const Found& found) {
             // These words must match the ones shown_default gives above, or --help would show a
             // default that cannot be typed.
             if (*found.value == "light")
                 recipe.color_scheme = PageRecipe::ColorScheme::Light;
             else if (*found.value == "dark")
                 recipe.color_scheme = PageRecipe::ColorScheme::Dark;
             else
                 Bad(found, "light or dark");
         }},
    {.long_name = "user-agent",
     .value = "TEXT",
     .help = "the User-Agent the pages are asked for with (default: the engine's)",
     .apply_page =
         [](PageRecipe& recipe, const Found& found) {
             recipe.user_agent = Printable(found, "a user agent");
         }},
    {.long_name = "header",
     .value = "HEADER",
     .help = "ask for each page with the header 'Name: value' too (again for more); a page "
             "redirecting to another server fails",
     .apply_page = [](PageRecipe& recipe,
                      const Found& found) { recipe.headers.push_back(Header(found)); },
     .clear_page = [](PageRecipe& recipe) { recipe.headers.clear(); }},
    {.long_name = "cookies",
     .value = "FILE",
     .help = "load the pages with the cookies of a cookies.txt file (read, never written)",
     .apply_page =
         [](PageRecipe& recipe, const Found& found) {
             // Read before the file's name is stored, so a failure leaves the recipe as it was.
             // Given again, the option replaces the earlier cookies and does not add to them.
             recipe.cookies = CookiesOf(found);
             recipe.cookies_file = *found.value;
         }},
    {.long_name = "proxy",
     .value = "URL",
     .help = "the proxy every request goes through, http://, https:// or socks5://HOST:PORT "
             "(default: http_proxy, https_proxy and no_proxy)",
     .apply_page =
         [](PageRecipe& recipe, const Found& found) {
             // One proxy serves both http and https pages. In a batch, giving it also keeps
             // ReadBatch from taking the environment's proxies.
             const std::string address = ProxyAddress(found);
             recipe.proxy.http = recipe.proxy.https = address;
         }},
    {.long_name = "page-memory",
     .value = "MB",
     .help = "fail a page whose process uses more than MB megabytes",
     .shown_default =
         [](const BatchOptions& options) { return std::to_string(options.page_memory_mb); },
     .serves = true,
     .apply =
         [](BatchOptions& options, const Found& found) {
             options.page_memory_mb =
                 WholeNumber(found, 100, 1048576, "megabytes, a whole number from 100 to 1048576");
         }},
    {.long_name = "accept-status",
     .value = "CODES",
     .help = "count pages answered with these HTTP statuses (such as 404,410 or 400-599) as done, "
             "not failed",
     .serves = true,
     .apply =
         [](BatchOptions& options, const Found& found) {
             // No result means that the text is not a valid list. A valid one replaces what an
             // earlier --accept-status gave, so several statuses go into one value.
             const auto list = ParseStatusList(*found.value);
             if (!list)
                 Bad(found, "HTTP statuses from 100 to 599 and ranges of them, such as 404,410 or "
                            "400-599");
             options.accept_status = *list;
         }},
    {.long_name = "jobs",
     .short_name = 'j',
     .value = "N",
     .help = "pages loaded at once (default: the number of cores)",
     .serves = true,
     .apply =
         [](BatchOptions& options, const Found& found) {
             options.jobs = WholeNumber(found, 1, 64, "a whole number from 1 to 64");
         }},
    {.long_name = "report",
     .value = "FILE",
     .help = "CSV report (\"-\": standard output, the default)",
     .joins_reports = true,
     .apply =
         [](BatchOptions& options, const Found& found) {
             // "-" is also the initial value, so ReadBatch and ReadJoin keep a flag of their own
             // to know whether it was typed.
             options.report = NotEmpty(found, "a file name, or - for standard output");
         }},
    {.long_name = "jsonl",
     .value = "FILE",
     .help =
         "the rows as JSON Lines too, one object a page (\"-\": standard output, in place of the "
         "CSV unless --report is given)",
     .joins_reports = true,
     .apply =
         [](BatchOptions& options, const Found& found) {
             options.jsonl = NotEmpty(found, "a file name, or - for standard output");
         }},
    {.long_name = "html",
     .value = "FILE",
     .help = "a contact sheet too: one HTML page of every page's pictures and figures",
     .joins_reports = true,
     .apply =
         [](BatchOptions& options, const Found& found) {
             // Unlike --report and --jsonl, the sheet cannot go to standard output, so "-" is
             // refused instead of becoming a file of that name.
             if (*found.value == "-") Bad(found, "a file name");
             options.html = NotEmpty(found, "a file name");
         }},
    {.long_name = "resume",
     .help = "skip the addresses that --report's file says are done and whose files are whole; "
             "redo the rest",
     .apply = [](BatchOptions& options, const Found&) { options.resume = true; }},
    {.long_name = "shard",
     .value = "K/N",
     .help = "only the lines whose address falls in shard K of N (1 <= K <= N); 'auto' or "
             "'auto/N': K and N from the cluster engine's environment",
     .apply =
         [](BatchOptions& options, const Found& found) {
             // No result means that neither K/N nor an auto form was recognised, or that K is out
             // of range.
             options.shard = ParseShardChoice(*found.value);
             if (!options.shard)
                 Bad(found, "K/N with 1 <= K <= N, such as 2/3, or auto, or auto/N");
         }},
    {.long_name = "listen",
     .value = "HOST:PORT",
     .help = "--serve: where to answer (port 0: any free one, said on standard error)",
     .shown_default =
         [](const BatchOptions&) {
             // The defaults of --serve's own options live in ServeOptions, so the BatchOptions
             // passed in is not used.
             const ServeOptions options;
             return options.host + ":" + std::to_string(options.port);
         },
     .apply_serve = Listen},
    {.long_name = "queue",
     .value = "N",
     .help = "--serve: requests that may wait beyond those in work; past them, 429",
     .shown_default = [](const BatchOptions&) { return std::to_string(ServeOptions{}.queue); },
     .apply_serve =
         [](ServeOptions& options, const Found& found) {
             // With 0, no request waits beyond those in work.
             options.queue = WholeNumber(found, 0, 100000, "a whole number from 0 to 100000");
         }},
    {.long_name = "cache",
     .value = "DIR",
     .help = "--serve: keep answers in DIR (made if missing)",
     .apply_serve = [](ServeOptions& options,
                       const Found& found) { options.cache = NotEmpty(found, "a folder name"); }},
    {.long_name = "cache-size",
     .value = "BYTES",
     .help = "--serve: the cache's bound, the oldest answers out first",
     .shown_default = [](const BatchOptions&) { return std::string("1G"); },
     .apply_serve = [](ServeOptions& options,
                       const Found& found) { options.cache_bytes = ByteSize(found); }},
    {.long_name = "max-age",
     .value = "S",
     .help = "--serve: seconds an answer is kept, here and by those who fetch it",
     .shown_default = [](const BatchOptions&) { return std::to_string(ServeOptions{}.max_age_s); },
     .apply_serve =
         [](ServeOptions& options, const Found& found) {
             options.max_age_s =
                 WholeNumber(found, 0, 31536000, "a whole number of seconds up to 31536000");
         }},
    {.long_name = "allow",
     .value = "NET",
     .help = "--serve: pages may reach the network NET too (10.0.0.0/8); repeatable",
     .apply_serve =
         [](ServeOptions& options, const Found& found) {
             // Allowed and denied networks share one list, so the order they were typed in is
             // kept: between two networks of the same size, AddressGuard lets the later one
             // decide.
             options.networks.push_back({true, Network(found)});
         }},
    {.long_name = "deny",
     .value = "NET",
     .help = "--serve: pages may not reach the network NET; repeatable, the most specific "
             "network deciding",
     .apply_serve =
         [](ServeOptions& options, const Found& found) {
             options.networks.push_back({false, Network(found)});
         }},
    {.long_name = "key-file",
     .value = "FILE",
     .help = "--serve: every request must be signed with the key in FILE (sig=)",
     .apply_serve = [](ServeOptions& options,
                       const Found& found) { options.key_file = NotEmpty(found, "a file name"); }},
    {.long_name = "help",
     .short_name = 'h',
     .joins_reports = true,
     .mode = CommandLine::Mode::Help},
    {.long_name = "version",
     .joins = "; ",
     .joins_reports = true,
     .mode = CommandLine::Mode::Version},
    {.long_name = "batch", .unlisted = true, .apply = [](BatchOptions&, const Found&) {}},
    {.long_name = "serve",
     .unlisted = true,
     .serves = true,
     .apply = [](BatchOptions&, const Found&) {}},
    {.long_name = "join",
     .unlisted = true,
     .joins_reports = true,
     .apply = [](BatchOptions&, const Found&) {}},
};

// The number of single-character edits (insertions, deletions, substitutions, swaps of two
// neighbours) that turn a into b.
std::size_t EditDistance(const std::string& a, const std::string& b) {
    // d[i][j] is the distance between the first i characters of a and the first j of b. Row 0 and
    // column 0 stand for an empty text, hence the extra one in each size.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    // Turning i characters into nothing takes i deletions; in the loop after it, j insertions make
    // j characters from nothing.
    for (std::size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // The cheapest of a deletion, an insertion, and a substitution, which costs nothing
            // where the characters already agree. The three cells it reads were filled earlier in
            // this order of loops.
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                                d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            // Two neighbours swapped count as one edit instead of two substitutions, so "qualtiy"
            // is at distance 1 from "quality".
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// The long option a misspelt name most likely meant: the nearest within two edits (one for a
// name of up to four letters), or else the only one it begins; nullptr when none is near.
const OptionSpec* NearestOption(const std::string& name) {
    const OptionSpec* nearest = nullptr;
    // Short names get one edit only, since with two a four-letter word would be near many
    // unrelated options.
    std::size_t best = name.size() <= 4 ? 1 : 2;
    // After a first match only a strictly smaller distance replaces it, so a tie goes to the entry
    // listed earlier: "jois" is one edit from both jobs and join, and jobs is suggested.
    for (const OptionSpec& spec : kOptions)
        if (const std::size_t distance = EditDistance(name, spec.long_name);
            distance <= best && (!nearest || distance < best))
            nearest = &spec, best = distance;
    // One or two letters begin too many names to say anything about what was meant.
    if (nearest || name.size() < 3) return nearest;
    for (const OptionSpec& spec : kOptions)
        if (std::string(spec.long_name).starts_with(name)) {
            // A second option begins with the same letters, so no guess is made: "max" fits both
            // max-bytes and max-age, while "java" fits javascript alone.
            if (nearest) return nullptr;
            nearest = &spec;
        }
    return nearest;
}

// " (did you mean --NAME?)" after the message of an unknown option, or "", the name spelt
// between before and after.
std::string Suggestion(const std::string& name, const std::string& before,
                       const std::string& after = "") {
    // The search runs only once an option is known to be wrong, so its cost does not matter to a
    // good command line.
    const OptionSpec* nearest = NearestOption(name);
    return nearest ? " (did you mean " + before + nearest->long_name + after + "?)" : "";
}

// Wants the exact name, without dashes; short names are not looked up. The pointer stays good for
// the whole run, as the table is constant.
const OptionSpec* LongOption(const std::string& name) {
    for (const OptionSpec& spec : kOptions)
        if (name == spec.long_name) return &spec;
    return nullptr;
}

// Reads the option at args[i] (which starts with "-" and is not "-" or "--"), taking its value from
// the same argument or the next one; advances i past what it used.
Found ReadOption(const std::vector<std::string>& args, std::size_t& i) {
    // i moves on at once, so from here it stands at the next argument, which may be the value.
    const std::string& arg = args[i++];
    Found found;
    std::optional<std::string> attached;
    if (arg.starts_with("--")) {
        // "--quality=80" splits into "--quality" and "80" at the first equals sign, so a value may
        // hold others, as in "--header=X-Mode: a=b". Without one, substr takes the whole argument.
        const std::size_t equals = arg.find('=');
        found.typed = arg.substr(0, equals);
        // "--output=" attaches an empty value, which is not the same as no value: the next
        // argument is not taken, and the option's reader decides whether empty will do.
        if (equals != std::string::npos) attached = arg.substr(equals + 1);
        for (const OptionSpec& spec : kOptions)
            if (found.typed.substr(2) == spec.long_name) found.spec = &spec;
    } else {
        found.typed = arg.substr(0, 2);
        // Everything after the letter is the value: "-q80" gives "80". Hence short options cannot
        // be run together, and "-q=80" would have the value "=80".
        if (arg.size() > 2) attached = arg.substr(2);
        for (const OptionSpec& spec : kOptions)
            if (spec.short_name && arg[1] == spec.short_name) found.spec = &spec;
    }
    if (!found.spec)
        throw UsageError("unknown option '" + found.typed + "'" +
                         (arg.starts_with("--") ? Suggestion(found.typed.substr(2), "--") : ""));
    if (!found.spec->value) {
        // Covers "--resume=yes", and "-hx" as well, where the x counts as a value.
        if (attached) throw UsageError(found.typed + " takes no value");
        return found;
    }
    if (attached) {
        found.value = attached;
    } else if (i < args.size()) {
        // Taken whatever it looks like, even with a leading dash. That is what lets "--report -"
        // name standard output.
        found.value = args[i++];
    } else {
        throw UsageError(found.typed + " needs a value");
    }
    return found;
}

// What an option read from the command line does to the batch's options.
void Apply(BatchOptions& options, const Found& found) {
    // Must not be given an entry that chooses a mode or belongs to --serve alone: neither sets any
    // of the three actions below, and the last branch would use a null page_flag. ReadArguments
    // stops at the former, and the readers deal with the latter before calling.
    const OptionSpec& spec = *found.spec;
    if (spec.apply)
        spec.apply(options, found);
    else if (spec.apply_page)
        spec.apply_page(options.recipe, found);
    else
        options.recipe.*spec.page_flag = true;
}

// The delay lies within the page's time: a delay as long leaves no page a chance.
void CheckTimes(const PageRecipe& recipe) {
    // Equal is refused too, since the time limit counts the delay: with --timeout 20, a delay of
    // 20000 ms leaves nothing for the load. Call it once the whole recipe is in, as either value
    // may change until then.
    if (recipe.delay_ms >= recipe.timeout_ms)
        throw UsageError("--delay " + std::to_string(recipe.delay_ms) +
                         " is not shorter than the timeout (" + SecondsText(recipe.timeout_ms) +
                         " s): no page could be taken in time");
}

// auto compares the formats' files at a target: their qualities are on scales of their own.
void CheckFormat(const PageRecipe& recipe) {
    if (recipe.format == PageRecipe::Format::Auto && !recipe.target_ssim && !recipe.max_bytes)
        throw UsageError("--format auto needs --target-ssim or --max-bytes: the formats' "
                         "qualities are on scales of their own, so one quality makes no "
                         "smallest file");
}

// The options that each choose the quality: at most one of them.
bool ChoosesQuality(const OptionSpec& spec) {
    // Goes by name, so a new option that chooses the quality must be added here as well as clear
    // the others' choice in its apply_page.
    const std::string name = spec.long_name;
    return name == "quality" || name == "target-ssim" || name == "max-bytes";
}

// Walks the arguments of --batch or --join: each operand (every argument after "--" is one) goes
// to operand, each option read by the table to option. An option that chooses another mode
// (--help, --version) ends the walk: the command's mode becomes it, and the answer is false.
template <typename Operand, typename Option>
bool ReadArguments(const std::vector<std::string>& args, CommandLine& command, Operand operand,
                   Option option) {
    // Turned on by the first "--" and never off again; a second "--" is then an operand.
    bool only_operands = false;
    for (std::size_t i = 0; i < args.size();) {
        const std::string& arg = args[i];
        if (!only_operands && arg == "--") {
            only_operands = true;
            ++i;
            continue;
        }
        // A lone "-" and an empty argument are operands too, as neither can name an option.
        // ReadOption counts on this test: it reads the character after the dash.
        if (only_operands || arg.size() < 2 || arg[0] != '-') {
            operand(arg);
            ++i;
            continue;
        }
        // Moves i past the option and its value, which is why the loop's header has no step.
        const Found found = ReadOption(args, i);
        if (found.spec->ChoosesMode()) {
            // What comes after is not read, so errors further on do not keep --help from being
            // shown; errors before it do.
            command.mode = found.spec->mode;
            return false;
        }
        option(found);
    }
    return true;
}

// Standard output takes one of the report and the JSON Lines: --jsonl - without --report puts the
// JSON Lines there in place of the CSV.
void ShareStandardOutput(std::string& report, const std::string& jsonl, bool report_given) {
    // With --jsonl - alone, report still has its initial "-" and is emptied below, which means no
    // CSV. With --report rows.csv as well, the two do not meet and nothing changes.
    if (jsonl != "-" || report != "-") return;
    // "-" as typed and "-" as the initial value look the same in report, so the caller has to say
    // which it was.
    if (report_given)
        throw UsageError("--report - and --jsonl - both go to standard output: give a file to one "
                         "of them");
    report.clear();
}

// Fills command.batch. The checks that take several options together come after the walk; before
// that the options may be incomplete.
void ReadBatch(const std::vector<std::string>& args, CommandLine& command,
               const Environment& environment) {
    BatchOptions& options = command.batch;
    // Kept whole, not as a flag, so that the message can name both options as they were typed.
    std::optional<Found> chooser; // the option that chose the quality, as typed
    bool proxy_given = false;
    bool report_given = false;
    const bool read = ReadArguments(
        args, command,
        [&](const std::string& address) {
            // The text is stored as typed; nothing here checks that it is an address.
            options.sources.push_back({AddressSource::Kind::Address, address});
        },
        [&](const Found& found) {
            // ParseCommandLine goes by whichever mode option comes first, so a second one turns up
            // here, in the walk of the first.
            if (found.typed == "--join") throw UsageError("--join and --batch: give one of them");
            report_given = report_given || std::string(found.spec->long_name) == "report";
            if (found.typed == "--serve") throw UsageError("--serve and --batch: give one of them");
            // Refused before Apply, which has no branch for these entries.
            if (found.spec->apply_serve)
                throw UsageError(found.typed +
                                 " is an option of --serve: snapvane --serve [OPTIONS]");
            if (ChoosesQuality(*found.spec)) {
                // The same option again is fine and its last value holds: "-q 80 --quality 90"
                // gives 90. "-q 80 --max-bytes 5000" is refused.
                if (chooser && chooser->spec != found.spec)
                    throw UsageError(found.typed + " and " + chooser->typed +
                                     " both choose the quality: give one of them");
                chooser = found;
            }
            if (found.spec->long_name == std::string("proxy")) proxy_given = true;
            Apply(options, found);
        });
    // --help or --version ended the walk: the mode is already set, and a command line without
    // addresses must not fail now.
    if (!read) return;
    if (options.sources.empty())
        throw UsageError("--batch needs at least one address or an input file (-i)");
    ShareStandardOutput(options.report, options.jsonl, report_given);
    CheckTimes(options.recipe);
    CheckFormat(options.recipe);
    // Without --proxy, the proxies of the environment, as command-line programs take them.
    if (!proxy_given && environment) options.recipe.proxy = ProxyFromEnvironment(environment);
}

// snapvane --join: the options it shares with --batch, read by the same table, and the reports.
void ReadJoin(const std::vector<std::string>& args, CommandLine& command) {
    // A scratch set for the shared table entries to write into; only what --join uses is copied
    // out of it below.
    BatchOptions read;
    bool report_given = false;
    const bool reports_read = ReadArguments(
        args, command, [&](const std::string& report) { command.join.reports.push_back(report); },
        [&](const Found& found) {
            if (found.typed == "--batch") throw UsageError("--join and --batch: give one of them");
            if (found.typed == "--serve") throw UsageError("--join and --serve: give one of them");
            // Checked before Apply. This also keeps out the options of --serve, none of which is
            // marked as shared with --join.
            if (!found.spec->joins_reports)
                throw UsageError(found.typed +
                                 " is not an option of --join: snapvane --join -i LIST "
                                 "[--report FILE] [--jsonl FILE] [--html FILE] REPORT...");
            report_given = report_given || std::string(found.spec->long_name) == "report";
            Apply(read, found);
        });
    if (!reports_read) return;
    // Each source is a file given with -i, because operands went to the reports and not to the
    // sources.
    for (const AddressSource& source : read.sources)
        command.join.lists.push_back(source.text);
    // Works on the scratch set, so it has to come before the copies below, or an emptied report
    // would not reach command.join.
    ShareStandardOutput(read.report, read.jsonl, report_given);
    command.join.report = read.report;
    command.join.jsonl = read.jsonl;
    command.join.html = read.html;
    command.join.thumb = read.recipe.thumb;
    if (command.join.lists.empty())
        throw UsageError("--join needs the list the shards were made from (-i LIST)");
    if (command.join.reports.empty())
        throw UsageError("--join needs the shards' reports: snapvane --join -i LIST [--report "
                         "FILE] [--jsonl FILE] [--html FILE] REPORT...");
}

// snapvane --serve: its own options, those of the whole run it shares with --batch, and a page's
// options as the defaults of every request.
void ReadServe(const std::vector<std::string>& args, CommandLine& command) {
    // The run and page options go into the batch part of these; the rest is --serve's own.
    ServeOptions& options = command.serve;
    std::optional<Found> chooser;
    const bool read = ReadArguments(
        args, command,
        [&](const std::string& operand) {
            throw UsageError("--serve takes no addresses ('" + operand +
                             "'): each request names its own, GET /thumbnail?url=URL");
        },
        [&](const Found& found) {
            if (found.typed == "--batch") throw UsageError("--serve and --batch: give one of them");
            if (found.typed == "--join") throw UsageError("--join and --serve: give one of them");
            // Done first, since these entries have neither a page action nor the serves mark and
            // would be refused just below.
            if (found.spec->apply_serve) return found.spec->apply_serve(options, found);
            // A page's options pass without a mark. Of the others only those marked serves do, so
            // --output or --resume is refused.
            if (!found.spec->IsPages() && !found.spec->serves)
                throw UsageError(found.typed +
                                 " is not an option of --serve: snapvane --serve [OPTIONS]");
            if (ChoosesQuality(*found.spec)) {
                // The same rule as in ReadBatch: one option may be repeated, two different ones
                // may not both choose.
                if (chooser && chooser->spec != found.spec)
                    throw UsageError(found.typed + " and " + chooser->typed +
                                     " both choose the quality: give one of them");
                chooser = found;
            }
            Apply(options.batch, found);
        });
    if (!read) return;
    // Checks the defaults as they stand.
    CheckTimes(options.batch.recipe);
    CheckFormat(options.batch.recipe);
}

// An option as --help shows it: "-q, --quality N", "--pane WxH".
std::string Spelling(const OptionSpec& spec) {
    // The caller adds the indent: two blanks before a short name, six where there is none, the
    // four more being the width of "-q, ".
    std::string text;
    if (spec.short_name) text = std::string{'-', spec.short_name} + ", ";
    text += std::string("--") + spec.long_name;
    if (spec.value) text += std::string(" ") + spec.value;
    return text;
}

std::string MakeUsage() {
    // Explanations start in this column; an option spelled too long for it has its explanation on
    // the next line.
    constexpr std::size_t kHelpColumn = 22;
    std::string text =
        "Usage:\n"
        "snapvane [URL]                      the window; with URL, it goes into the "
        "address box and loads as if Enter were pressed\n"
        "snapvane --batch [OPTIONS] URL...   no window: a thumbnail of each page\n"
        "snapvane --join -i FILE [--report FILE] [--jsonl FILE] [--html FILE] REPORT...\n"
        "                                    one report, in the list's order, from "
        "the shards' reports of the list FILE\n"
        "snapvane --serve [OPTIONS]          thumbnails on demand over HTTP: GET "
        "/thumbnail?url=URL&OPTION=VALUE...\n";
    const std::size_t count = std::size(kOptions);
    // i also moves in the inner loop, which uses up the entries joined to this line.
    for (std::size_t i = 0; i < count; ++i) {
        if (kOptions[i].unlisted) continue;
        // Options without a short name line up with the long names of those with one.
        std::string line = kOptions[i].short_name ? "  " : "      ";
        line += Spelling(kOptions[i]);
        // An explanation belongs to the line, not the option: if a joined entry has one, it
        // replaces the first entry's.
        const OptionSpec* explained = kOptions[i].help ? &kOptions[i] : nullptr;
        // Gathers the entries that follow with a joins text, so --grayscale, --progressive and
        // --optimize come out on one line. An unlisted entry ends the run.
        for (; i + 1 < count && kOptions[i + 1].joins && !kOptions[i + 1].unlisted; ++i) {
            line += kOptions[i + 1].joins + Spelling(kOptions[i + 1]);
            if (kOptions[i + 1].help) explained = &kOptions[i + 1];
        }
        if (explained) {
            std::string help = explained->help;
            // Taken from fresh options, so the text follows the initial values in the structs and
            // not what was typed.
            if (explained->shown_default)
                help += " (default " + explained->shown_default(BatchOptions{}) + ")";
            // Leaves at least two blanks before the explanation. "  -q, --quality N" has 17
            // characters and 17 + 2 fits in 22; "      --target-ssim S" has 21, so its explanation
            // goes on the next line.
            if (line.size() + 2 > kHelpColumn) {
                text += line + "\n";
                line.clear();
            }
            // Pads to the column, and also works on the line just emptied, which becomes 22
            // blanks.
            line.resize(kHelpColumn, ' ');
            line += help;
        }
        text += line + "\n";
    }
    text +=
        "\n"
        "For each page the batch writes NAME.bmp and NAME.jpg, NAME made from the address's "
        "host and\n"
        "path, with a short hash of the whole address added when it holds more (a query, a "
        "user...).\n"
        "An address without a scheme is taken as https://, and a local file's path as its file: "
        "address.\n"
        "Exit status: 0 when every page succeeded, 1 when some failed or the program could not\n"
        "start, 2 for bad usage, 3 when the report could not be written, 128+N when stopped by\n"
        "signal N; --join: 4 when a line of the list has no row, or more than one, in the\n"
        "reports (nothing is written); --serve: 0 once stopped by SIGTERM, SIGINT or SIGHUP.\n";
    return text;
}

} // namespace

// Looks for a mode option first, in a pass of its own, so that options typed before --batch are
// still read as the batch's: the mode's reader gets all the arguments from the start. With no mode
// option, the arguments are the window's.
CommandLine ParseCommandLine(const std::vector<std::string>& args, const Environment& environment) {
    CommandLine command;
    for (const std::string& arg : args) {
        // What follows "--" is an operand, so a later "--batch" does not choose the mode.
        if (arg == "--") break;
        if (arg == "--batch") {
            command.mode = CommandLine::Mode::Batch;
            ReadBatch(args, command, environment);
            return command;
        }
        if (arg == "--join") {
            command.mode = CommandLine::Mode::Join;
            ReadJoin(args, command);
            return command;
        }
        if (arg == "--serve") {
            command.mode = CommandLine::Mode::Serve;
            ReadServe(args, command);
            return command;
        }
    }
    std::size_t addresses = 0;
    bool only_addresses = false;
    // The window's own walk: at most one address, and of the options only those that choose a
    // mode.
    for (std::size_t i = 0; i < args.size();) {
        const std::string& arg = args[i];
        if (!only_addresses && arg == "--") {
            only_addresses = true;
            ++i;
        } else if (only_addresses || arg.size() < 2 || arg[0] != '-') {
            // A later address overwrites an earlier one, which does no harm: the count below
            // refuses more than one.
            command.address = arg;
            ++addresses;
            ++i;
        } else {
            const Found found = ReadOption(args, i);
            // Returns a fresh command with the mode alone, dropping an address read before it.
            if (found.spec->ChoosesMode()) return {found.spec->mode, {}, {}, {}, {}};
            throw UsageError(found.typed +
                             " is an option of --batch: snapvane --batch [OPTIONS] URL...");
        }
    }
    // Counted to the end instead of refused at the second address, so "a b --help" still shows the
    // help.
    if (addresses > 1) throw UsageError("the window loads one address; for several, use --batch");
    return command;
}

// Reads the arguments as a batch's whether or not --batch is among them. Only the options are
// returned, so a --help or --version is not reported: it just ends the reading, before the checks.
BatchOptions ParseBatchOptions(const std::vector<std::string>& args,
                               const Environment& environment) {
    CommandLine command;
    ReadBatch(args, command, environment);
    return command.batch;
}

PageRecipe PageRecipeOf(const ListedPage& page, const PageRecipe& defaults,
                        const std::string& list) {
    // Starts as a copy, so whatever the page does not give stays as on the command line, and
    // defaults serves the next page unchanged.
    PageRecipe recipe = defaults;
    recipe.address = page.address;
    const std::string where =
        page.line > 0 ? list + "line " + std::to_string(page.line) + ": " : list;
    std::string chooser; // the member that chose the quality
    try {
        for (const auto& [name, value] : page.options.items()) {
            // JSON members go by long names only: "q" is unknown where "quality" is meant.
            const OptionSpec* spec = LongOption(name);
            if (!spec)
                throw UsageError("unknown option \"" + name + "\"" + Suggestion(name, "\"", "\""));
            if (!spec->apply_page && !spec->page_flag)
                throw UsageError("\"" + name +
                                 "\" is an option of the whole run, not of one page: give it on "
                                 "the command line");
            // The name in quotes takes the place of the typed option, so the table's readers word
            // their errors for JSON without knowing of it.
            Found found{spec, "\"" + name + "\"", {}};
            if (spec->page_flag) {
                if (!value.is_boolean()) throw UsageError(found.typed + ": expected true or false");
                // false counts as well: a page can turn off a --grayscale given for the whole run.
                recipe.*spec->page_flag = value.get<bool>();
                continue;
            }
            if (ChoosesQuality(*spec)) {
                // Compares only the members of this object. A choice made on the command line is
                // no conflict: the entry's apply_page replaces it.
                if (!chooser.empty())
                    throw UsageError(found.typed + " and " + chooser +
                                     " both choose the quality: give one of them");
                chooser = found.typed;
            }
            std::vector<std::string> values;
            // Only a repeatable option takes a list; for any other an array falls through to the
            // error below.
            if (value.is_array() && spec->clear_page) {
                for (const auto& item : value)
                    values.push_back(item.get<std::string>());
            } else if (value.is_string()) {
                values.push_back(value.get<std::string>());
            } else if (value.is_number()) {
                // Turned back into text, so that 80 and "80" pass through the same reader with the
                // same bounds.
                values.push_back(value.dump());
            } else {
                throw UsageError(found.typed + ": expected " +
                                 (spec->clear_page ? "a text or a list of texts" : "a text"));
            }
            // Empties the command line's values before adding the page's, so a page's "header"
            // replaces them all. An empty list therefore leaves the page with no added headers.
            if (spec->clear_page) spec->clear_page(recipe);
            for (std::string& text : values) {
                found.value = std::move(text);
                spec->apply_page(recipe, found);
            }
        }
        // Checked again for each page, since its values mix with the run's: a "delay" of 30000 is
        // in range by itself but fails against a --timeout of 20.
        CheckTimes(recipe);
        CheckFormat(recipe);
    } catch (const UsageError& error) {
        // Every usage error of this page passes here, so the readers and checks above need not
        // know about lines.
        throw UsageError(where + error.what());
    }
    return recipe;
}

// Tells a caller that has only a name and a text how the option takes its value. Unknown names and
// options of the whole run both give None.
PageOptionKind PageOptionOf(const std::string& name) {
    const OptionSpec* spec = LongOption(name);
    if (!spec || !spec->IsPages()) return PageOptionKind::None;
    if (spec->page_flag) return PageOptionKind::Flag;
    // clear_page is what marks an option as repeatable, here as in PageRecipeOf.
    return spec->clear_page ? PageOptionKind::Values : PageOptionKind::Value;
}

const std::string& UsageText() {
    // Built at the first call and kept, so the reference stays good until the program ends.
    static const std::string usage = MakeUsage();
    return usage;
}

} // namespace snapvane
