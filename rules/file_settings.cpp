#include "rules/file_settings.h"

#include "rules/page_address.h"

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

std::string YesNo(bool yes) {
    return yes ? "yes" : "no";
}

// A script or style sheet by its file when read from one ("@FILE", as the option takes it), else
// as typed.
std::string GivenTextSetting(const GivenText& given) {
    return given.file.empty() ? given.text : "@" + given.file;
}

std::string ProxySetting(const ProxyRoute& proxy) {
    if (proxy.http == proxy.https) return AddressForShow(proxy.http);
    std::string text;
    if (!proxy.http.empty()) text = "http=" + AddressForShow(proxy.http);
    if (!proxy.https.empty())
        text += (text.empty() ? "https=" : " https=") + AddressForShow(proxy.https);
    return text;
}

// One setting that shapes the files: its option, and its value in a recipe ("": left out, which
// is what an earlier version's text without it meant).
struct Setting {
    const char* option;
    std::string (*value)(const PageRecipe&);
};

// Every setting of a recipe that shapes a page's files, in the order the text lists them. The
// expression to wait for is last: it is the rest of the text.
constexpr Setting kSettings[] = {
    {"quality",
     [](const PageRecipe& r) {
         return r.target_ssim || r.max_bytes ? std::string() : std::to_string(r.quality);
     }},
    {"target-ssim",
     [](const PageRecipe& r) {
         return r.target_ssim ? NumberText(*r.target_ssim) : std::string();
     }},
    {"max-bytes",
     [](const PageRecipe& r) {
         return r.max_bytes && !r.target_ssim ? std::to_string(*r.max_bytes) : std::string();
     }},
    {"grayscale", [](const PageRecipe& r) { return YesNo(r.grayscale); }},
    {"progressive", [](const PageRecipe& r) { return YesNo(r.progressive); }},
    {"format",
     [](const PageRecipe& r) {
         return r.format == PageRecipe::Format::Jpeg ? std::string() : FormatName(r.format);
     }},
    {"optimize", [](const PageRecipe& r) { return r.optimize ? YesNo(true) : ""; }},
    {"pane", [](const PageRecipe& r) { return SizeText(r.pane); }},
    {"thumb", [](const PageRecipe& r) { return SizeText(r.thumb); }},
    {"capture-at",
     [](const PageRecipe& r) {
         return std::string(r.capture_at == PageRecipe::CaptureAt::Rest ? "rest" : "load");
     }},
    {"rest-limit",
     [](const PageRecipe& r) {
         return r.capture_at == PageRecipe::CaptureAt::Rest ? std::to_string(r.rest_limit_ms)
                                                            : std::string();
     }},
    {"delay", [](const PageRecipe& r) { return std::to_string(r.delay_ms); }},
    {"scale", [](const PageRecipe& r) { return r.scale == 1 ? "" : std::to_string(r.scale); }},
    {"full-page", [](const PageRecipe& r) { return r.full_page ? YesNo(true) : ""; }},
    {"selector", [](const PageRecipe& r) { return r.selector; }},
    {"javascript", [](const PageRecipe& r) { return GivenTextSetting(r.javascript); }},
    {"style", [](const PageRecipe& r) { return GivenTextSetting(r.style); }},
    {"hide", [](const PageRecipe& r) { return r.hide; }},
    {"color-scheme",
     [](const PageRecipe& r) {
         return std::string(r.color_scheme == PageRecipe::ColorScheme::Dark ? "dark" : "");
     }},
    {"user-agent", [](const PageRecipe& r) { return r.user_agent; }},
    // The headers' values may be secrets: only their names.
    {"header",
     [](const PageRecipe& r) {
         std::string names;
         for (const HttpHeader& header : r.headers)
             names += (names.empty() ? "" : ",") + header.name;
         return names;
     }},
    {"cookies", [](const PageRecipe& r) { return r.cookies_file; }},
    {"proxy", [](const PageRecipe& r) { return ProxySetting(r.proxy); }},
    {"wait-for", [](const PageRecipe& r) { return r.wait_for; }},
};

constexpr const char* kRestOfText = "wait-for";

bool NeedsQuotes(const std::string& value) {
    return value.find_first_of(" \"\\") != std::string::npos;
}

std::string Quoted(const std::string& value) {
    std::string text = "\"";
    for (const char c : value) {
        if (c == '"' || c == '\\') text += '\\';
        text += c;
    }
    return text + "\"";
}

// The settings of a FileSettings text, in their order, as (option, value).
std::vector<std::pair<std::string, std::string>> Split(const std::string& settings) {
    std::vector<std::pair<std::string, std::string>> found;
    std::size_t at = 0;
    while (at < settings.size()) {
        if (settings[at] == ' ') {
            ++at;
            continue;
        }
        const std::size_t equals = settings.find_first_of("= ", at);
        if (equals == std::string::npos || settings[equals] == ' ') {
            // A setting without a value: none of this program's, but told as one that differs.
            const std::size_t end = std::min(equals, settings.size());
            found.emplace_back(settings.substr(at, end - at), "");
            at = end;
            continue;
        }
        const std::string option = settings.substr(at, equals - at);
        at = equals + 1;
        std::string value;
        if (option == kRestOfText) {
            value = settings.substr(at);
            at = settings.size();
        } else if (at < settings.size() && settings[at] == '"') {
            for (++at; at < settings.size() && settings[at] != '"'; ++at) {
                if (settings[at] == '\\' && at + 1 < settings.size()) ++at;
                value += settings[at];
            }
            ++at; // the closing quote
        } else {
            const std::size_t end = std::min(settings.find(' ', at), settings.size());
            value = settings.substr(at, end - at);
            at = end;
        }
        found.emplace_back(option, value);
    }
    return found;
}

} // namespace

std::string FileSettings(const PageRecipe& recipe) {
    std::string text;
    for (const Setting& setting : kSettings) {
        const std::string value = setting.value(recipe);
        if (value.empty()) continue;
        if (!text.empty()) text += ' ';
        text += std::string(setting.option) + "=";
        text += setting.option != std::string(kRestOfText) && NeedsQuotes(value) ? Quoted(value)
                                                                                 : value;
    }
    return text;
}

std::string SettingsDifference(const PageRecipe& now, const std::string& then,
                               const std::string& then_name) {
    std::map<std::string, std::string> then_by_option;
    for (auto& [option, value] : Split(then))
        then_by_option.emplace(option, value);
    std::string difference;
    auto add = [&](const std::string& option, const std::string& value, const std::string& old) {
        if (!difference.empty()) difference += ", ";
        difference += "--" + option + " " + (value.empty() ? "none" : value) + " (" + then_name +
                      ": " + (old.empty() ? "none" : old) + ")";
    };
    for (const Setting& setting : kSettings) {
        const auto old = then_by_option.extract(setting.option);
        const std::string old_value = old ? old.mapped() : "";
        if (const std::string value = setting.value(now); value != old_value)
            add(setting.option, value, old_value);
    }
    // Settings this version does not know: the files were made otherwise.
    for (const auto& [option, old_value] : then_by_option)
        add(option, "", old_value);
    return difference;
}

} // namespace snapvane
