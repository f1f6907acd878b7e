#include "rules/command_line.h"

#include <charconv>
#include <cmath>
#include <optional>

namespace snapvane {
namespace {

const std::string kUsage =
    "Usage:\n"
    "snapvane [URL]                      the window; with URL, it goes into the address box and "
    "loads as if Enter were pressed\n"
    "snapvane --batch [OPTIONS] URL...   no window: a thumbnail of each page\n"
    "  -i, --input FILE    more addresses, one a line (\"-\": standard input; blank lines and "
    "lines starting with # skipped)\n"
    "  -o, --output DIR    where the files go (default: the working folder; made if missing)\n"
    "  -q, --quality N     JPEG quality 0..100 (default 80)\n"
    "      --grayscale, --progressive\n"
    "      --pane WxH      the page pane's size in pixels (default 640x480)\n"
    "      --thumb WxH     the miniature's size (default 120x90)\n"
    "      --delay MS      wait after the page completes, before capturing (default 0)\n"
    "      --timeout S     give up on a page after S seconds (default 30)\n"
    "  -j, --jobs N        pages loaded at once (default: the number of cores)\n"
    "      --report FILE   CSV report (\"-\": standard output, the default)\n"
    "  -h, --help; --version\n"
    "\n"
    "For each page the batch writes NAME.bmp and NAME.jpg, NAME made from the address's host and\n"
    "path. Exit status: 0 when every page succeeded, 1 when some failed, 2 for bad usage.\n";

constexpr int kMaxSide = 8192;

enum class Option {
    Input,
    Output,
    Quality,
    Grayscale,
    Progressive,
    Pane,
    Thumb,
    Delay,
    Timeout,
    Jobs,
    Report,
    Help,
    Version,
    Batch
};

struct OptionName {
    const char* long_name;
    char short_name;
    Option option;
    bool takes_value;
};

constexpr OptionName kOptions[] = {
    {"input", 'i', Option::Input, true},
    {"output", 'o', Option::Output, true},
    {"quality", 'q', Option::Quality, true},
    {"grayscale", 0, Option::Grayscale, false},
    {"progressive", 0, Option::Progressive, false},
    {"pane", 0, Option::Pane, true},
    {"thumb", 0, Option::Thumb, true},
    {"delay", 0, Option::Delay, true},
    {"timeout", 0, Option::Timeout, true},
    {"jobs", 'j', Option::Jobs, true},
    {"report", 0, Option::Report, true},
    {"help", 'h', Option::Help, false},
    {"version", 0, Option::Version, false},
    {"batch", 0, Option::Batch, false},
};

// One option as typed: its entry, the spelling used (for messages) and its value, if it has one.
struct Found {
    const OptionName* name = nullptr;
    std::string typed;
    std::optional<std::string> value;
};

// Reads the option at args[i] (which starts with "-" and is not "-" or "--"), taking its value from
// the same argument or the next one; advances i past what it used.
Found ReadOption(const std::vector<std::string>& args, std::size_t& i) {
    const std::string& arg = args[i++];
    Found found;
    std::optional<std::string> attached;
    if (arg.starts_with("--")) {
        const std::size_t equals = arg.find('=');
        found.typed = arg.substr(0, equals);
        if (equals != std::string::npos) attached = arg.substr(equals + 1);
        for (const OptionName& name : kOptions)
            if (found.typed.substr(2) == name.long_name) found.name = &name;
    } else {
        found.typed = arg.substr(0, 2);
        if (arg.size() > 2) attached = arg.substr(2);
        for (const OptionName& name : kOptions)
            if (name.short_name && arg[1] == name.short_name) found.name = &name;
    }
    if (!found.name) throw UsageError("unknown option '" + found.typed + "'");
    if (!found.name->takes_value) {
        if (attached) throw UsageError(found.typed + " takes no value");
        return found;
    }
    if (attached) {
        found.value = attached;
    } else if (i < args.size()) {
        found.value = args[i++];
    } else {
        throw UsageError(found.typed + " needs a value");
    }
    return found;
}

[[noreturn]] void Bad(const Found& found, const std::string& expected) {
    throw UsageError(found.typed + ": expected " + expected + ", not '" + *found.value + "'");
}

// A whole decimal number in [low, high], nothing before or after it.
int WholeNumber(const Found& found, int low, int high, const std::string& expected) {
    const std::string& text = *found.value;
    int number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || number < low ||
        number > high)
        Bad(found, expected);
    return number;
}

PixelSize Size(const Found& found) {
    const std::string& text = *found.value;
    const std::string expected =
        "a size WxH, such as 640x480, each side 1 to " + std::to_string(kMaxSide);
    const std::size_t x = text.find('x');
    if (x == std::string::npos) Bad(found, expected);
    Found width = found, height = found;
    width.value = text.substr(0, x);
    height.value = text.substr(x + 1);
    try {
        return {WholeNumber(width, 1, kMaxSide, expected),
                WholeNumber(height, 1, kMaxSide, expected)};
    } catch (const UsageError&) {
        Bad(found, expected);
    }
}

// Seconds, whole or with decimals, more than 0 and at most a day; as milliseconds.
int Seconds(const Found& found) {
    const std::string& text = *found.value;
    const std::string expected = "a number of seconds above 0 and at most 86400";
    double seconds = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), seconds, std::chars_format::fixed);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        !(seconds > 0) || seconds > 86400)
        Bad(found, expected);
    return std::max(1, static_cast<int>(std::lround(seconds * 1000)));
}

void ReadBatch(const std::vector<std::string>& args, CommandLine& command) {
    BatchOptions& options = command.batch;
    for (std::size_t i = 0; i < args.size();) {
        const std::string& arg = args[i];
        if (arg == "--") {
            for (++i; i < args.size(); ++i)
                options.sources.push_back({AddressSource::Kind::Address, args[i]});
            break;
        }
        if (arg.size() < 2 || arg[0] != '-') {
            options.sources.push_back({AddressSource::Kind::Address, arg});
            ++i;
            continue;
        }
        const Found found = ReadOption(args, i);
        switch (found.name->option) {
        case Option::Input:
            if (found.value->empty()) Bad(found, "a file name, or - for standard input");
            options.sources.push_back({AddressSource::Kind::File, *found.value});
            break;
        case Option::Output:
            if (found.value->empty()) Bad(found, "a folder name");
            options.output_folder = *found.value;
            break;
        case Option::Quality:
            options.quality = WholeNumber(found, 0, 100, "a whole number from 0 to 100");
            break;
        case Option::Grayscale:
            options.grayscale = true;
            break;
        case Option::Progressive:
            options.progressive = true;
            break;
        case Option::Pane:
            options.pane = Size(found);
            break;
        case Option::Thumb:
            options.thumb = Size(found);
            break;
        case Option::Delay:
            options.delay_ms =
                WholeNumber(found, 0, 600000, "milliseconds, a whole number from 0 to 600000");
            break;
        case Option::Timeout:
            options.timeout_ms = Seconds(found);
            break;
        case Option::Jobs:
            options.jobs = WholeNumber(found, 1, 64, "a whole number from 1 to 64");
            break;
        case Option::Report:
            if (found.value->empty()) Bad(found, "a file name, or - for standard output");
            options.report = *found.value;
            break;
        case Option::Help:
            command.mode = CommandLine::Mode::Help;
            return;
        case Option::Version:
            command.mode = CommandLine::Mode::Version;
            return;
        case Option::Batch:
            break;
        }
    }
    if (options.sources.empty())
        throw UsageError("--batch needs at least one address or an input file (-i)");
}

} // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine command;
    for (const std::string& arg : args) {
        if (arg == "--") break;
        if (arg == "--batch") {
            command.mode = CommandLine::Mode::Batch;
            ReadBatch(args, command);
            return command;
        }
    }
    std::size_t addresses = 0;
    bool only_addresses = false;
    for (std::size_t i = 0; i < args.size();) {
        const std::string& arg = args[i];
        if (!only_addresses && arg == "--") {
            only_addresses = true;
            ++i;
        } else if (only_addresses || arg.size() < 2 || arg[0] != '-') {
            command.address = arg;
            ++addresses;
            ++i;
        } else {
            const Found found = ReadOption(args, i);
            if (found.name->option == Option::Help) return {CommandLine::Mode::Help, {}, {}};
            if (found.name->option == Option::Version) return {CommandLine::Mode::Version, {}, {}};
            throw UsageError(found.typed +
                             " is an option of --batch: snapvane --batch [OPTIONS] URL...");
        }
    }
    if (addresses > 1) throw UsageError("the window loads one address; for several, use --batch");
    return command;
}

BatchOptions ParseBatchOptions(const std::vector<std::string>& args) {
    CommandLine command;
    ReadBatch(args, command);
    return command.batch;
}

const std::string& UsageText() {
    return kUsage;
}

} // namespace snapvane
