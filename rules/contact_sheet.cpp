#include "rules/contact_sheet.h"

#include "rules/contact_sheet_assets.h"
#include "rules/escaped_text.h"
#include "rules/look_groups.h"
#include "rules/page_address.h"
#include "rules/size_ratio.h"
#include "rules/texts.h"

#include <kainjow/mustache.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>

namespace snapvane {
namespace {

namespace fs = std::filesystem;

// The sheet's cards come in chunks of this many, which the browser lays out and draws only when
// they come near the view: a number that fills rows of one to six columns.
constexpr std::size_t kCardsInAChunk = 60;

using kainjow::mustache::data;
using kainjow::mustache::list;
using kainjow::mustache::mustache;

// text as text of an HTML element or attribute value: & < > " ' as references, and control
// characters (which HTML does not allow) and bytes that are not UTF-8 as U+FFFD.
std::string HtmlText(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 16);
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t code = 0;
        const std::size_t length = Utf8CharacterLength(text, i, code);
        switch (length ? code : 0xFFFD) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            if (length == 0 || (code < 0x20 && code != '\t' && code != '\n') ||
                (code >= 0x7F && code <= 0x9F))
                out += "\xEF\xBF\xBD"; // U+FFFD
            else
                out.append(text, i, length);
        }
        i += length ? length : 1;
    }
    return out;
}

// The byte as "%XX".
void AppendPercentEncoded(std::string& out, unsigned char byte) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
}

// Where a card's address links to: the address itself, but for the bytes that a browser
// percent-encodes wherever they stand in an address (those that are not ASCII, control characters,
// space, '"', '<' and '>'), which are percent-encoded here (the link is the same address, and
// valid); nowhere ("") but for the schemes of pages a browser opens from a link.
std::string LinkAddress(const std::string& address) {
    const std::string scheme = AddressScheme(address);
    if (scheme != "http" && scheme != "https" && scheme != "file") return "";
    std::string link;
    for (const char c : address) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F || c == '"' || c == '<' || c == '>')
            AppendPercentEncoded(link, byte);
        else
            link += c;
    }
    return link;
}

// One of the sheet's templates: its {{name}} values go in as text (HtmlText), its {{{name}}}
// values as they are.
class SheetTemplate {
public:
    explicit SheetTemplate(const char* text) : template_(text) {
        Check();
        template_.set_custom_escape(HtmlText);
    }
    void Append(std::string& out, const data& values) {
        template_.render(values, [&out](const std::string& part) { out += part; });
        Check();
    }

private:
    void Check() const {
        if (!template_.is_valid())
            throw std::logic_error("contact sheet template: " + template_.error_message());
    }
    mustache template_;
};

// value printed by format, which must hold exactly one conversion, for a double; a literal may
// follow it, as in "%.1f s". A result longer than 63 characters would be cut.
std::string Number(double value, const char* format) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The middle value, or the mean of the two middle ones for an even count: 1, 4, 10 gives 4, and 1,
// 4, 6, 10 gives 5. No values give 0, which callers have to tell from a real median by other
// means, as ContactSheetHtml does by the count of ok rows. values is taken by value because it
// gets sorted.
double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    if (values.size() % 2) return values[middle];
    return (values[middle - 1] + values[middle]) / 2;
}

// A duration in the two units that matter at its size: 12.34 gives "12.3 s", 75.4 gives "1 min 15
// s" and 3725 gives "1 h 2 min". From a minute up, the seconds are rounded to a whole number
// before they are split, so that the parts agree with each other and no part reaches 60. Above an
// hour the leftover seconds are dropped.
std::string DurationText(double seconds) {
    if (seconds < 60) return Number(seconds, "%.1f s");
    const long long whole = std::llround(seconds);
    if (whole < 3600)
        return std::to_string(whole / 60) + " min " + std::to_string(whole % 60) + " s";
    return std::to_string(whole / 3600) + " h " + std::to_string(whole % 3600 / 60) + " min";
}

// Width before height. The sign between them is not ASCII, so the source must be kept in UTF-8,
// the encoding that AppendHtml reads and the page declares.
std::string SizeOf(PixelSize size) {
    return std::to_string(size.width) + " × " + std::to_string(size.height);
}

// The count with its noun; only 1 takes the singular, so an empty report says "0 pages".
std::string Plural(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The bars of a histogram of the ok rows' SSIM: twenty from the lowest SSIM (rounded down to a
// hundredth) to 1, each as high as its share of the highest bar. Nothing without an ok row.
data Histogram(const std::vector<ReportRow>& rows) {
    std::vector<double> values;
    for (const ReportRow& row : rows)
        if (row.ok) values.push_back(row.ssim);
    if (values.empty()) return data(false);
    constexpr int kBars = 20;
    const double lowest = *std::min_element(values.begin(), values.end());
    const double from = std::min(0.99, std::floor(lowest * 100) / 100);
    const double width = (1 - from) / kBars;
    std::vector<std::size_t> counts(kBars);
    for (const double value : values)
        ++counts[std::clamp(static_cast<int>((value - from) / width), 0, kBars - 1)];
    const std::size_t highest = *std::max_element(counts.begin(), counts.end());
    list bars;
    for (int bar = 0; bar < kBars; ++bar) {
        const double low = from + bar * width;
        const int percent =
            counts[bar] ? std::max(2, static_cast<int>(counts[bar] * 100 / highest)) : 0;
        data values_of_bar;
        values_of_bar.set("percent", std::to_string(percent));
        values_of_bar.set("low", Number(low, "%.4f"));
        values_of_bar.set("high", Number(low + width, "%.4f"));
        values_of_bar.set("pages", Plural(counts[bar], "page", "pages"));
        bars.push_back(values_of_bar);
    }
    data histogram;
    histogram.set("from", Number(from, "%.2f"));
    histogram.set("bars", bars);
    return histogram;
}

// A picture's format as a card names it: "jpeg" (or "", as in older reports) is "JPEG".
std::string ShownFormat(const std::string& format) {
    if (format == "webp") return "WebP";
    if (format.empty() || format == "jpeg") return "JPEG";
    std::string name = format;
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    return name;
}

// What the rows' pictures are called in the sheet's figures and sort: their format's name ("JPEG")
// when they are all of one, "Picture" when a list gave pages formats of their own (or auto chose).
std::string PicturesName(const std::vector<ReportRow>& rows) {
    std::string name;
    for (const ReportRow& row : rows) {
        if (row.jpeg_file.empty()) continue;
        const std::string format = ShownFormat(row.format);
        if (!name.empty() && name != format) return "Picture";
        name = format;
    }
    return name.empty() ? "JPEG" : name;
}

list Items(const std::vector<std::pair<std::string, std::string>>& items) {
    list out;
    for (const auto& [name, value] : items) {
        data item;
        item.set("name", name);
        item.set("value", value);
        out.push_back(item);
    }
    return out;
}

// text with each byte outside A-Z a-z 0-9 - . _ ~ / percent-encoded.
std::string PercentEncoded(const std::string& text) {
    std::string address;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
            (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
            c == '/')
            address += c;
        else
            AppendPercentEncoded(address, byte);
    }
    return address;
}

// The addresses of the pictures of one sheet, as SheetAddress gives them, with the part for each
// folder worked out once (the pictures of a run lie in one or a few).
class PictureAddresses {
public:
    // Keeps references, not copies, so both strings must outlive the object. ContactSheetHtml
    // passes its own parameters and uses the object only while it runs.
    PictureAddresses(const std::string& sheet_path, const std::string& working_folder)
        : sheet_path_(sheet_path), working_folder_(working_folder) {}

    // Splits picture at its last slash, looks up the address of the folder and adds the encoded
    // name. A sheet of ten thousand pictures in one folder thus does the path arithmetic once
    // rather than for each picture.
    std::string operator()(const std::string& picture) {
        const std::size_t slash = picture.rfind('/');
        const std::string name = slash == std::string::npos ? picture : picture.substr(slash + 1);
        // These are not names that can simply be put behind a folder's address: an empty name
        // means the folder itself, and the dots change the path when it is normalized. The whole
        // path goes through SheetAddress instead, uncached.
        if (name.empty() || name == "." || name == "..")
            return SheetAddress(picture, sheet_path_, working_folder_);
        // The slash stays with the folder, so that "/" and "" (a picture in the working folder)
        // are different keys.
        const std::string folder = slash == std::string::npos ? "" : picture.substr(0, slash + 1);
        auto found = folders_.find(folder);
        if (found == folders_.end()) {
            // The address of a file "x" in that folder, without the "x".
            std::string address = SheetAddress(folder + "x", sheet_path_, working_folder_);
            address.pop_back();
            found = folders_.emplace(folder, std::move(address)).first;
        }
        return found->second + PercentEncoded(name);
    }

private:
    const std::string& sheet_path_;
    const std::string& working_folder_;
    // From a folder as written in the report to its address. Two spellings of one folder, such as
    // "out/" and "./out/", get an entry each.
    std::map<std::string, std::string> folders_;
};

} // namespace

std::vector<std::pair<std::string, std::string>> SheetSettings(const BatchOptions& options) {
    const PageRecipe& recipe = options.recipe;
    std::vector<std::pair<std::string, std::string>> settings;
    if (recipe.target_ssim)
        settings.emplace_back("Quality", "the lowest whose SSIM is at least " +
                                             Number(*recipe.target_ssim, "%g"));
    else if (recipe.max_bytes)
        settings.emplace_back("Quality", "the highest whose file takes at most " +
                                             std::to_string(*recipe.max_bytes) + " bytes");
    else
        settings.emplace_back("Quality", std::to_string(recipe.quality));
    settings.emplace_back("Grayscale", recipe.grayscale ? "yes" : "no");
    settings.emplace_back("Progressive", recipe.progressive ? "yes" : "no");
    if (recipe.format != PageRecipe::Format::Jpeg)
        settings.emplace_back("Format", recipe.format == PageRecipe::Format::Auto
                                            ? "auto: the smallest of JPEG, WebP and AVIF"
                                            : FormatName(recipe.format));
    if (recipe.optimize) settings.emplace_back("Optimised JPEG tables", "yes");
    settings.emplace_back("Pane", SizeOf(recipe.pane));
    settings.emplace_back("Thumbnail", SizeOf(recipe.thumb));
    settings.emplace_back("Taken at", recipe.capture_at == PageRecipe::CaptureAt::Load
                                          ? std::string("load")
                                          : "rest, at most " +
                                                std::to_string(recipe.rest_limit_ms) +
                                                " ms after the load");
    if (!recipe.wait_for.empty()) settings.emplace_back("Waiting for", recipe.wait_for);
    settings.emplace_back("Delay", std::to_string(recipe.delay_ms) + " ms");
    settings.emplace_back("Timeout", Number(recipe.timeout_ms / 1000.0, "%g s"));
    settings.emplace_back("Pages at once",
                          options.jobs > 0 ? std::to_string(options.jobs) : "one per core");
    return settings;
}

// Counts all rows but takes sizes and SSIM from the ok ones alone, so that a failed page does not
// pull the medians down. If no page is ok, both medians are 0 and just the ok count shows that
// they mean nothing.
SheetSummary SummarizeRows(const std::vector<ReportRow>& rows) {
    SheetSummary summary;
    std::vector<double> bytes, ssim;
    for (const ReportRow& row : rows) {
        ++summary.pages;
        if (!row.ok) {
            ++summary.failed;
            continue;
        }
        ++summary.ok;
        summary.total_bytes += row.jpeg_bytes;
        bytes.push_back(static_cast<double>(row.jpeg_bytes));
        ssim.push_back(row.ssim);
    }
    // The lists are moved because they are not needed again, which spares Median a copy to sort.
    summary.median_bytes = Median(std::move(bytes));
    summary.median_ssim = Median(std::move(ssim));
    return summary;
}

// Both paths are taken from the working folder, unless they are absolute, in which case the /
// operator drops the base. With the working folder /w, the picture "out/a b.jpg" and the sheet
// "web/s.html", the result is "../out/a%20b.jpg". This is arithmetic on the text of the paths: the
// files need not exist and symbolic links are not followed.
std::string SheetAddress(const std::string& picture, const std::string& sheet_path,
                         const std::string& working_folder) {
    const fs::path base = working_folder;
    const fs::path target = (base / picture).lexically_normal();
    const fs::path folder = (base / sheet_path).lexically_normal().parent_path();
    // generic_string gives forward slashes on every platform, as an address needs, and encoding
    // comes last so that the path arithmetic sees the real names. Paths with different roots, such
    // as two drives, have no relative form and give an empty string.
    return PercentEncoded(target.lexically_relative(folder).generic_string());
}

std::string ContactSheetHtml(const std::vector<ReportRow>& rows, const SheetRun& run,
                             const std::string& sheet_path, const std::string& working_folder) {
    const SheetSummary summary = SummarizeRows(rows);
    // The pages grouped by look: each card says its group and the group's size.
    std::vector<std::optional<std::uint64_t>> hashes;
    for (const ReportRow& row : rows)
        hashes.push_back(row.phash);
    const std::vector<std::optional<std::size_t>> looks = LookGroups(hashes);
    std::vector<std::size_t> alike; // the pages of each look
    for (const auto& look : looks)
        if (look) {
            if (*look >= alike.size()) alike.resize(*look + 1);
            ++alike[*look];
        }
    list chunks;
    std::string cards; // of the chunk being made
    SheetTemplate card(kContactSheetCard);
    PictureAddresses picture_address(sheet_path, working_folder);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ReportRow& row = rows[i];
        data values;
        values.set("state", row.ok ? "ok" : "failed");
        values.set("index", std::to_string(i));
        values.set("address", EscapedText(row.url));
        if (std::string link = LinkAddress(row.url); !link.empty()) values.set("link", link);
        if (!row.title.empty()) values.set("title", EscapedText(row.title));
        if (!row.final_url.empty() && row.final_url != row.url)
            values.set("went_to", EscapedText(row.final_url));
        if (row.http_status) values.set("http", std::to_string(row.http_status));
        // A page failed for its HTTP status has its pictures and figures too.
        if (row.HasFiles()) {
            values.set("pictures", true);
            values.set("format", ShownFormat(row.format));
            values.set("jpeg", picture_address(row.jpeg_file));
            values.set("bmp", picture_address(row.bmp_file));
            values.set("bytes", std::to_string(row.jpeg_bytes));
            values.set("percent", std::to_string(JpegPercentOfBmp(row.jpeg_bytes, row.bmp_bytes)));
            values.set("psnr", PsnrText(row.psnr_db));
            values.set("ssim", SsimText(row.ssim));
            values.set("quality", std::to_string(row.quality));
            values.set("waited", std::to_string(row.waited_ms));
        }
        if (const auto& look = looks[i]) {
            values.set("look", std::to_string(*look + 1));
            values.set("alike", std::to_string(alike[*look]));
            values.set("alike_text", Plural(alike[*look], "page", "pages"));
        }
        values.set("answer", row.http_status != 0 || looks[i].has_value());
        values.set("figures", row.HasFiles() || row.http_status != 0);
        if (!row.ok && !row.error.empty()) values.set("error", EscapedText(row.error));
        card.Append(cards, values);
        if ((i + 1) % kCardsInAChunk == 0 || i + 1 == rows.size()) {
            chunks.push_back(data("cards", cards));
            cards.clear();
        }
    }

    const std::string pictures = PicturesName(rows);
    data page;
    page.set("script_hash", kContactSheetScriptHash);
    page.set("pictures", pictures);
    page.set("pages", Plural(summary.pages, "page", "pages"));
    page.set("failed", std::to_string(summary.failed));
    page.set("width", std::to_string(run.thumb.width * 2));
    page.set("height", std::to_string(run.thumb.height * 2));
    page.set("style", kContactSheetStyle);
    page.set("script", kContactSheetScript);
    switch (run.state) {
    case SheetRun::State::Running:
        page.set("state_class", "running");
        page.set("state", "Still running: " + std::to_string(rows.size()) + " of " +
                              Plural(run.lines, "page", "pages") +
                              " done so far. The sheet is written again as pages finish.");
        break;
    case SheetRun::State::Stopped:
        page.set("state_class", "stopped");
        page.set("state", "Stopped before the end: " + std::to_string(rows.size()) + " of " +
                              Plural(run.lines, "page", "pages") + " done.");
        break;
    case SheetRun::State::Finished:
        page.set("state_class", "finished");
        page.set("state", "Finished.");
        break;
    }
    const bool any = summary.ok > 0;
    std::vector<std::pair<std::string, std::string>> figures = {
        {"Pages", std::to_string(summary.pages)},
        {"OK", std::to_string(summary.ok)},
        {"Failed", std::to_string(summary.failed)},
        {pictures + " bytes in all", std::to_string(summary.total_bytes)},
        {"Median " + pictures + " bytes",
         any ? Number(summary.median_bytes,
                      summary.median_bytes == std::floor(summary.median_bytes) ? "%.0f" : "%.1f")
             : "none"},
        {"Median SSIM", any ? SsimText(summary.median_ssim) : "none"},
    };
    if (!alike.empty())
        figures.emplace_back(
            "Looks", std::to_string(alike.size()) + ", the largest of " +
                         Plural(*std::max_element(alike.begin(), alike.end()), "page", "pages"));
    if (!run.started.empty()) figures.emplace_back("Started", run.started);
    if (run.seconds >= 0) figures.emplace_back("Took", DurationText(run.seconds));
    page.set("summary", Items(figures));
    page.set("settings", Items(run.settings));
    page.set("histogram", Histogram(rows));
    page.set("chunk", std::to_string(kCardsInAChunk));
    page.set("chunks", chunks);
    std::string out;
    out.reserve(rows.size() * 650 + 16000);
    SheetTemplate(kContactSheetPage).Append(out, page);
    return out;
}

} // namespace snapvane
