/*
 * Writes the options that shape a page's files as one line of text, and compares two such lines.
 * SettingsDifference takes both apart with Split, which relies on the form FileSettings gives
 * them: blanks between settings, and wait-for last.
 */
#include "rules/file_settings.h"

#include <charconv>
#include <map>
#include <vector>

namespace snapvane {
namespace {

std::string SizeText(const PixelSize& size) {
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

// The shortest decimal text that reads back as number.
std::string NumberText(double number) {
    // The shortest form of a double takes at most 24 characters, so to_chars cannot run out of
    // room here.
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, number).ptr;
    return std::string(text, end);
}

// The settings of a FileSettings text, in their order, as (option, value).
std::vector<std::pair<std::string, std::string>> Split(const std::string& settings) {
    std::vector<std::pair<std::string, std::string>> found;
    for (std::size_t at = 0; at < settings.size();) {
        std::size_t end = settings.find(' ', at);
        // An expression to wait for may hold blanks: it is the last setting.
        if (settings.compare(at, 9, "wait-for=") == 0 || end == std::string::npos)
            end = settings.size();
        const std::string setting = settings.substr(at, end - at);
        // Only the first "=" separates, so "wait-for=a == b" gives the value "a == b".
        const std::size_t equals = setting.find('=');
        if (!setting.empty())
            found.emplace_back(setting.substr(0, equals),
                               equals == std::string::npos ? "" : setting.substr(equals + 1));
        // After the last setting this lies beyond the size, which ends the loop.
        at = end + 1;
    }
    return found;
}

} // namespace

std::string FileSettings(const BatchOptions& options) {
    std::string settings;
    // Only one of the three is written, target_ssim before max_bytes before quality, so a change
    // to an option that is overruled makes no difference between two texts.
    if (options.target_ssim)
        settings = "target-ssim=" + NumberText(*options.target_ssim);
    else if (options.max_bytes)
        settings = "max-bytes=" + std::to_string(*options.max_bytes);
    else
        settings = "quality=" + std::to_string(options.quality);
    settings += std::string(" grayscale=") + (options.grayscale ? "yes" : "no");
    settings += std::string(" progressive=") + (options.progressive ? "yes" : "no");
    settings += " pane=" + SizeText(options.pane) + " thumb=" + SizeText(options.thumb);
    // The rest limit is left out for pages taken at load, so changing it there does not count as a
    // difference.
    if (options.capture_at == BatchOptions::CaptureAt::Rest)
        settings += " capture-at=rest rest-limit=" + std::to_string(options.rest_limit_ms);
    else
        settings += " capture-at=load";
    settings += " delay=" + std::to_string(options.delay_ms);
    // Must stay the last setting: Split takes everything after "wait-for=" as its value, blanks
    // included.
    if (!options.wait_for.empty()) settings += " wait-for=" + options.wait_for;
    return settings;
}

// Compares by option name, so the order of the settings does not matter. Going from "quality=80"
// to "max-bytes=50000" gives "--max-bytes 50000 (the report's files: none), --quality none (the
// report's files: 80)".
std::string SettingsDifference(const std::string& now, const std::string& then) {
    const auto now_settings = Split(now);
    const auto then_settings = Split(then);
    const std::map<std::string, std::string> then_by_option(then_settings.begin(),
                                                            then_settings.end());
    std::map<std::string, std::string> now_by_option(now_settings.begin(), now_settings.end());
    std::string difference;
    auto add = [&](const std::string& option, const std::string& value, const std::string& old) {
        if (!difference.empty()) difference += ", ";
        difference += "--" + option + " " + (value.empty() ? "none" : value) +
                      " (the report's files: " + (old.empty() ? "none" : old) + ")";
    };
    for (const auto& [option, value] : now_settings) {
        const auto old = then_by_option.find(option);
        // A missing option counts as an empty value, so when then is empty, each current setting
        // that has a value is listed against "none".
        const std::string old_value = old == then_by_option.end() ? "" : old->second;
        if (old_value != value) add(option, value, old_value);
    }
    // The loop above sees only the current options; this one adds those that only the old text
    // has.
    for (const auto& [option, old_value] : then_settings)
        if (!now_by_option.contains(option)) add(option, "", old_value);
    return difference;
}

} // namespace snapvane
