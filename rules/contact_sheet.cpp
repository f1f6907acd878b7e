#include "rules/contact_sheet.h"

#include "rules/escaped_text.h"
#include "rules/size_ratio.h"
#include "rules/texts.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>

namespace snapvane {
namespace {

namespace fs = std::filesystem;

// Calls each for every code point of text, read as UTF-8; a byte that does not begin a well-formed
// sequence gives U+FFFD.
template <typename Each> void ForEachCodePoint(const std::string& text, Each&& each) {
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            each(static_cast<char32_t>(text[i++]));
            continue;
        }
        std::uint32_t point = 0;
        const std::size_t length = Utf8CharacterLength(text, i, point);
        each(length ? static_cast<char32_t>(point) : U'\uFFFD');
        i += length ? length : 1;
    }
}

// An address as a link's target: as it is, but for the bytes that are not UTF-8, which are
// percent-encoded (as they go over the wire).
std::string LinkAddress(const std::string& address) {
    std::string link;
    for (std::size_t i = 0; i < address.size();) {
        std::uint32_t point = 0;
        const std::size_t length = Utf8CharacterLength(address, i, point);
        if (length) {
            link.append(address, i, length);
            i += length;
            continue;
        }
        char escaped[4];
        std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(address[i]));
        link += escaped;
        ++i;
    }
    return link;
}

void AppendUtf8(std::string& out, char32_t point) {
    if (point < 0x80) {
        out += static_cast<char>(point);
    } else if (point < 0x800) {
        out += static_cast<char>(0xC0 | (point >> 6));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        out += static_cast<char>(0xE0 | (point >> 12));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (point >> 18));
        out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
}

// text as text of an HTML element or attribute value: & < > " ' as references, control characters
// (which HTML does not allow) as U+FFFD.
void AppendHtml(std::string& out, const std::string& text) {
    ForEachCodePoint(text, [&out](char32_t point) {
        switch (point) {
        case '&':
            out += "&amp;";
            return;
        case '<':
            out += "&lt;";
            return;
        case '>':
            out += "&gt;";
            return;
        case '"':
            out += "&quot;";
            return;
        case '\'':
            out += "&#39;";
            return;
        default:
            break;
        }
        const bool control =
            (point < 0x20 && point != '\t' && point != '\n') || (point >= 0x7F && point <= 0x9F);
        AppendUtf8(out, control ? 0xFFFD : point);
    });
}

// text as a JSON string, in quotes, that may stand inside a script element: besides what JSON
// escapes, < > & and the line and paragraph separators are escaped too, so that the string can
// neither end the element nor open a comment or a tag in it.
void AppendJson(std::string& out, const std::string& text) {
    out += '"';
    std::size_t plain = 0; // where the bytes that go in as they are begin
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\' && byte != '<' &&
            byte != '>' && byte != '&') {
            ++i;
            continue;
        }
        std::uint32_t point = 0;
        const std::size_t length = Utf8CharacterLength(text, i, point);
        if (length > 1 && point != 0x2028 && point != 0x2029) {
            i += length;
            continue;
        }
        out.append(text, plain, i - plain);
        if (point == '"' || point == '\\') {
            out += '\\';
            out += static_cast<char>(point);
        } else if (length == 0) {
            out += "\\ufffd";
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(point));
            out += escaped;
        }
        i += length ? length : 1;
        plain = i;
    }
    out.append(text, plain, std::string::npos);
    out += '"';
}

std::string Number(double value, const char* format) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    if (values.size() % 2) return values[middle];
    return (values[middle - 1] + values[middle]) / 2;
}

std::string DurationText(double seconds) {
    if (seconds < 60) return Number(seconds, "%.1f s");
    const long long whole = std::llround(seconds);
    if (whole < 3600)
        return std::to_string(whole / 60) + " min " + std::to_string(whole % 60) + " s";
    return std::to_string(whole / 3600) + " h " + std::to_string(whole % 3600 / 60) + " min";
}

std::string SizeOf(PixelSize size) {
    return std::to_string(size.width) + " × " + std::to_string(size.height);
}

std::string Plural(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The bars of a histogram of the ok rows' SSIM: twenty from the lowest SSIM (rounded down to a
// hundredth) to 1, each as high as its share of the highest bar.
void AppendHistogram(std::string& out, const std::vector<ReportRow>& rows) {
    std::vector<double> values;
    for (const ReportRow& row : rows)
        if (row.ok) values.push_back(row.ssim);
    if (values.empty()) return;
    constexpr int kBars = 20;
    const double lowest = *std::min_element(values.begin(), values.end());
    const double from = std::min(0.99, std::floor(lowest * 100) / 100);
    const double width = (1 - from) / kBars;
    std::vector<std::size_t> counts(kBars);
    for (const double value : values)
        ++counts[std::clamp(static_cast<int>((value - from) / width), 0, kBars - 1)];
    const std::size_t highest = *std::max_element(counts.begin(), counts.end());
    out += "<section class=\"histogram\" aria-labelledby=\"histogram-title\">\n"
           "<h2 id=\"histogram-title\">SSIM of the pages</h2>\n"
           "<p>How many pages have each SSIM, from " +
           Number(from, "%.2f") + " (left) to 1 (right).</p>\n<ol class=\"bars\">\n";
    for (int bar = 0; bar < kBars; ++bar) {
        const double low = from + bar * width;
        const int percent =
            counts[bar] ? std::max(2, static_cast<int>(counts[bar] * 100 / highest)) : 0;
        out += "<li style=\"height:" + std::to_string(percent) + "%\"><span>SSIM " +
               Number(low, "%.4f") + " to " + Number(low + width, "%.4f") + ": " +
               Plural(counts[bar], "page", "pages") + "</span></li>\n";
    }
    out += "</ol>\n<p class=\"axis\"><span>" + Number(from, "%.2f") +
           "</span><span>1</span></p>\n</section>\n";
}

// text with each byte outside A-Z a-z 0-9 - . _ ~ / percent-encoded.
std::string PercentEncoded(const std::string& text) {
    std::string address;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
            (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
            c == '/') {
            address += c;
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            address += escaped;
        }
    }
    return address;
}

} // namespace

std::string SheetAddress(const std::string& picture, const std::string& sheet_path,
                         const std::string& working_folder);

namespace {

// The addresses of the pictures of one sheet, as SheetAddress gives them, with the part for each
// folder worked out once (the pictures of a run lie in one or a few).
class PictureAddresses {
public:
    PictureAddresses(const std::string& sheet_path, const std::string& working_folder)
        : sheet_path_(sheet_path), working_folder_(working_folder) {}

    std::string operator()(const std::string& picture) {
        const std::size_t slash = picture.rfind('/');
        const std::string name = slash == std::string::npos ? picture : picture.substr(slash + 1);
        if (name.empty() || name == "." || name == "..")
            return SheetAddress(picture, sheet_path_, working_folder_);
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
    std::map<std::string, std::string> folders_;
};

constexpr const char* kStyle = R"css(
:root { color-scheme: light dark; --ink: #1c1e21; --paper: #ffffff; --card: #f4f5f7;
  --line: #d5d8dd; --muted: #5b6270; --link: #0b57d0; --bad: #b3261e; --bad-paper: #fdecea;
  --bar: #3d6fb6; }
@media (prefers-color-scheme: dark) {
  :root { --ink: #e6e8eb; --paper: #16181c; --card: #22252b; --line: #3a3f47; --muted: #a4abb6;
    --link: #8ab4f8; --bad: #f2b8b5; --bad-paper: #3b1f1f; --bar: #8ab4f8; } }
* { box-sizing: border-box; }
body { margin: 0; padding: 1rem 1.5rem 3rem; font: 15px/1.4 system-ui, sans-serif;
  color: var(--ink); background: var(--paper); }
h1 { font-size: 1.5rem; margin: 0 0 .25rem; }
h2 { font-size: 1.15rem; margin: 1.25rem 0 .5rem; }
a { color: var(--link); }
.state { margin: 0 0 .5rem; color: var(--muted); }
.state.stopped, .state.running { color: var(--bad); }
.top { display: flex; flex-wrap: wrap; gap: 0 3rem; align-items: flex-start; }
dl.summary, dl.settings { display: grid; grid-template-columns: auto auto; gap: .1rem 1rem;
  margin: 0; }
dl.summary dt, dl.settings dt { color: var(--muted); }
dl dd { margin: 0; font-variant-numeric: tabular-nums; }
.histogram p { margin: 0; color: var(--muted); font-size: .85rem; }
.bars { display: flex; align-items: flex-end; gap: 2px; height: 64px; width: 300px;
  margin: .4rem 0 0; padding: 0; list-style: none; border-bottom: 1px solid var(--line); }
.bars li { flex: 1; background: var(--bar); min-height: 0; }
.bars span, .hidden-text { position: absolute; width: 1px; height: 1px; overflow: hidden;
  clip: rect(0 0 0 0); white-space: nowrap; }
.axis { display: flex; justify-content: space-between; width: 300px; }
.controls { display: flex; flex-wrap: wrap; gap: .5rem 1.5rem; align-items: center;
  position: sticky; top: 0; z-index: 3; padding: .5rem 0; background: var(--paper);
  border-bottom: 1px solid var(--line); }
.controls input, .controls select { font: inherit; }
#cards { list-style: none; margin: 1rem 0 0; padding: 0; position: relative; }
.card { position: absolute; height: var(--card-h); display: grid;
  grid-template-columns: var(--w) 1fr; grid-template-areas: "pic about"; gap: .75rem;
  padding: 10px; background: var(--card); border: 2px solid var(--line); border-radius: 6px; }
.card:focus { outline: 3px solid var(--link); outline-offset: 1px; }
.card.failed { background: var(--bad-paper); border: 2px solid var(--bad); }
.pictures { grid-area: pic; position: relative; width: var(--w); height: var(--h); }
.pictures img { display: block; width: var(--w); height: var(--h); image-rendering: pixelated;
  image-rendering: crisp-edges; background: var(--line); }
.pictures .bmp { display: none; position: absolute; top: 0; left: calc(var(--w) + .5rem);
  z-index: 2; box-shadow: 0 2px 10px rgba(0, 0, 0, .45); }
.card:hover .bmp, .card:focus-within .bmp { display: block; }
.pictures .none { width: var(--w); height: var(--h); display: grid; place-items: center;
  border: 2px dashed var(--bad); color: var(--bad); font-weight: bold; }
.about { grid-area: about; min-width: 0; overflow: hidden; padding: 2px; }
.about h3 { font-size: .9rem; font-weight: 600; margin: 0 0 .3rem; overflow-wrap: anywhere;
  display: -webkit-box; -webkit-box-orient: vertical; -webkit-line-clamp: 3; overflow: hidden; }
.figures { display: grid; grid-template-columns: auto 1fr; gap: 0 .6rem; margin: 0;
  font-size: .85rem; }
.figures dt { color: var(--muted); }
.error { margin: 0; font-size: .85rem; overflow-wrap: anywhere; display: -webkit-box;
  -webkit-box-orient: vertical; -webkit-line-clamp: 6; overflow: hidden; }
.error strong { color: var(--bad); }
)css";

constexpr const char* kScript = R"js(
"use strict";
(function () {
  // Each row: [address, 1, picture, bmp, picture bytes, bmp bytes, percent, psnr, ssim, quality,
  // waited, format] for a page done, [address, 0, error] for a page that failed; either may end with the address
  // as it really is, where the one shown (with its control characters and backslashes escaped)
  // differs from it.
  const rows = JSON.parse(document.getElementById("sheet-rows").textContent);
  const list = document.getElementById("cards");
  const sort = document.getElementById("sort");
  const filter = document.getElementById("filter");
  const status = document.getElementById("status");
  const shown = document.getElementById("shown");
  const controls = document.querySelector(".controls");
  const width = +list.dataset.width, height = +list.dataset.height;
  // Every card is as large as the others, so that the list can lay them out in a grid by
  // arithmetic and make only the cards in and near the view: a sheet of ten thousand pages opens
  // as fast as one of ten. Sorting and filtering work on the rows, not on cards.
  const cardHeight = Math.max(height, 176) + 24, gap = 12, least = 2 * width + 24;
  const pitch = cardHeight + gap;
  list.style.setProperty("--card-h", cardHeight + "px");
  const texts = rows.map(row => row[0].toLowerCase());

  function make(tag, className, text) {
    const element = document.createElement(tag);
    if (className) element.className = className;
    if (text !== undefined) element.textContent = text;
    return element;
  }
  function picture(className, address, alt) {
    const img = make("img", className);
    img.loading = "lazy";
    img.decoding = "async";
    img.width = width;
    img.height = height;
    img.alt = alt;
    img.src = address;
    return img;
  }
  function card(row) {
    const ok = row[1] === 1;
    const li = make("li", ok ? "card ok" : "card failed");
    li.tabIndex = 0;
    const about = make("div", "about");
    const heading = make("h3");
    const real = row.length === (ok ? 13 : 4) ? row[row.length - 1] : row[0];
    if (/^(https?|file):/i.test(real)) {
      const link = make("a", "", row[0]);
      link.href = real;
      link.rel = "noopener noreferrer";
      heading.append(link);
    } else {
      heading.textContent = row[0];
    }
    about.append(heading);
    const pictures = make("div", "pictures");
    if (ok) {
      const format = {jpeg: "JPEG", webp: "WebP", avif: "AVIF"}[row[11]] || "JPEG";
      pictures.append(
          picture("jpeg", row[2], format + " thumbnail of " + row[0] + ", quality " + row[9]),
          picture("bmp", row[3], "BMP thumbnail of " + row[0]));
      const figures = make("dl", "figures");
      for (const [name, value] of [[format, row[4] + " bytes"], ["Of the BMP", row[6] + "%"],
                                   ["PSNR", row[7] + " dB"], ["SSIM", row[8]],
                                   ["Quality", String(row[9])], ["Waited", row[10] + " ms"]])
        figures.append(make("dt", "", name), make("dd", "", value));
      about.append(figures);
    } else {
      pictures.append(make("div", "none", "Failed"));
      const error = make("p", "error");
      error.append(make("strong", "", "Failed: "), make("span", "", row[2]));
      about.append(error);
    }
    li.append(pictures, about);
    return li;
  }

  let order = [];  // the rows shown, in the order shown (indexes into rows)
  let columns = 1, columnWidth = least;
  const made = new Map();  // place in order -> its card, for the cards in the document

  function put(li, place) {
    li.sheetPlace = place;
    li.style.top = Math.floor(place / columns) * pitch + "px";
    li.style.left = (place % columns) * (columnWidth + gap) + "px";
    li.style.width = columnWidth + "px";
    li.setAttribute("aria-posinset", place + 1);
    li.setAttribute("aria-setsize", order.length);
  }
  function measure() {
    const room = list.clientWidth;
    columns = Math.max(1, Math.floor((room + gap) / (least + gap)));
    columnWidth = Math.max(least, (room - gap * (columns - 1)) / columns);
    list.style.height = Math.max(0, Math.ceil(order.length / columns) * pitch - gap) + "px";
    for (const [place, li] of made) put(li, place);
  }
  function focusedCard() {
    const active = document.activeElement;
    return active && active.closest ? active.closest("#cards > li") : null;
  }
  // Makes the cards from a screen above the view to a screen below it, in order in the document
  // (the order of the keyboard and of screen readers), and removes the others but the focused one.
  function render() {
    const top = list.getBoundingClientRect().top, screen = innerHeight;
    const first = Math.max(0, Math.floor((-top - screen) / pitch)) * columns;
    const end = Math.min(order.length, Math.max(0, Math.ceil((2 * screen - top) / pitch)) * columns);
    const focused = focusedCard();
    for (const [place, li] of made) {
      if ((place < first || place >= end) && li !== focused) {
        li.remove();
        made.delete(place);
      }
    }
    let next = list.firstElementChild;
    for (let place = first; place < end; ++place) {
      while (next && next.sheetPlace < place) next = next.nextElementSibling;
      if (next && next.sheetPlace === place) {
        next = next.nextElementSibling;
        continue;
      }
      const li = card(rows[order[place]]);
      put(li, place);
      made.set(place, li);
      list.insertBefore(li, next);
    }
  }
  // The card at place, scrolled into view (below the controls) and made.
  function cardAt(place) {
    const y = list.getBoundingClientRect().top + Math.floor(place / columns) * pitch;
    const covered = Math.max(0, controls.getBoundingClientRect().bottom) + 4;
    if (y < covered) scrollBy(0, y - covered);
    else if (y + cardHeight > innerHeight - 4) scrollBy(0, y + cardHeight - innerHeight + 4);
    render();
    return made.get(place);
  }

  // Sorted by a figure, the failed pages come last; equal figures keep the list's order.
  const figures = {
    "bytes-up": row => row[4], "bytes-down": row => -row[4],
    "ssim-up": row => +row[8], "ssim-down": row => -row[8],
    "waited-down": row => -row[10], "waited-up": row => row[10],
  };
  let asked = "";
  function show() {
    const text = filter.value.trim().toLowerCase();
    const wanted = status.value;
    const question = sort.value + "\n" + wanted + "\n" + text;
    if (question === asked) return;
    asked = question;
    const chosen = [];
    for (let i = 0; i < rows.length; ++i) {
      if ((wanted === "all" || (wanted === "ok") === (rows[i][1] === 1)) &&
          (!text || texts[i].includes(text)))
        chosen.push(i);
    }
    const key = figures[sort.value];
    if (key)
      chosen.sort((a, b) => (rows[b][1] - rows[a][1]) ||
                            (rows[a][1] === 1 && key(rows[a]) - key(rows[b])) || a - b);
    order = chosen;
    for (const li of made.values()) li.remove();
    made.clear();
    measure();
    render();
    shown.textContent = order.length + " of " + rows.length + " pages shown";
  }
  let pending = 0;
  function later() {
    clearTimeout(pending);
    pending = setTimeout(show, rows.length > 20000 ? 100 : 0);
  }
  sort.addEventListener("change", show);
  status.addEventListener("change", show);
  filter.addEventListener("input", later);
  addEventListener("scroll", render, {passive: true});
  addEventListener("resize", () => {
    measure();
    render();
  });
  document.addEventListener("keydown", event => {
    if (event.key === "/" && document.activeElement !== filter) {
      event.preventDefault();
      filter.focus();
    }
  });
  // Tab from the last control goes to the first card, wherever the sheet is scrolled to.
  status.addEventListener("keydown", event => {
    if (event.key !== "Tab" || event.shiftKey || event.altKey || event.ctrlKey || !order.length)
      return;
    event.preventDefault();
    cardAt(0).focus({preventScroll: true});
  });
  // The keyboard goes from card to card (and to the link in each) over the whole list, made or
  // not: Tab and Shift+Tab in order, the arrows through the grid, Home and End to either end.
  list.addEventListener("keydown", event => {
    const li = focusedCard();
    if (!li || event.altKey || event.ctrlKey || event.metaKey) return;
    const place = li.sheetPlace, last = order.length - 1;
    const stops = element => [element, ...element.querySelectorAll("a")];
    if (event.key === "Tab") {
      const at = stops(li).indexOf(document.activeElement);
      if (event.shiftKey ? at > 0 || place === 0 : at < stops(li).length - 1 || place === last)
        return;
      event.preventDefault();
      const to = cardAt(place + (event.shiftKey ? -1 : 1));
      (event.shiftKey ? stops(to).pop() : to).focus({preventScroll: true});
      return;
    }
    if (document.activeElement !== li || event.shiftKey) return;
    const steps = {ArrowRight: 1, ArrowLeft: -1, ArrowDown: columns, ArrowUp: -columns,
                   Home: -order.length, End: order.length};
    if (!(event.key in steps)) return;
    event.preventDefault();
    cardAt(Math.min(last, Math.max(0, place + steps[event.key]))).focus({preventScroll: true});
  });
  show();
  document.documentElement.dataset.ready = "1";
})();
)js";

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
    summary.median_bytes = Median(std::move(bytes));
    summary.median_ssim = Median(std::move(ssim));
    return summary;
}

std::string SheetAddress(const std::string& picture, const std::string& sheet_path,
                         const std::string& working_folder) {
    const fs::path base = working_folder;
    const fs::path target = (base / picture).lexically_normal();
    const fs::path folder = (base / sheet_path).lexically_normal().parent_path();
    return PercentEncoded(target.lexically_relative(folder).generic_string());
}

std::string ContactSheetHtml(const std::vector<ReportRow>& rows, const SheetRun& run,
                             const std::string& sheet_path, const std::string& working_folder) {
    const SheetSummary summary = SummarizeRows(rows);
    const int width = run.thumb.width * 2, height = run.thumb.height * 2;
    std::string out;
    out.reserve(6000 + rows.size() * 220);
    out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           "<meta name=\"color-scheme\" content=\"light dark\">\n"
           // Nothing is fetched but the pictures; no script runs but the sheet's own.
           "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
           "img-src 'self' file:; style-src 'unsafe-inline'; script-src 'unsafe-inline'\">\n"
           "<title>Contact sheet: " +
           Plural(summary.pages, "page", "pages") + ", " + std::to_string(summary.failed) +
           " failed</title>\n<style>\n:root { --w: " + std::to_string(width) +
           "px; --h: " + std::to_string(height) + "px; }" + kStyle +
           "</style>\n</head>\n<body>\n<header>\n"
           "<h1>Snapvane contact sheet</h1>\n";
    const std::size_t done = rows.size();
    switch (run.state) {
    case SheetRun::State::Running:
        out += "<p class=\"state running\">Still running: " + std::to_string(done) + " of " +
               Plural(run.lines, "page", "pages") +
               " done so far. The sheet is written again as pages finish.</p>\n";
        break;
    case SheetRun::State::Stopped:
        out += "<p class=\"state stopped\">Stopped before the end: " + std::to_string(done) +
               " of " + Plural(run.lines, "page", "pages") + " done.</p>\n";
        break;
    case SheetRun::State::Finished:
        out += "<p class=\"state\">Finished.</p>\n";
        break;
    }
    out += "<div class=\"top\">\n<section aria-labelledby=\"summary-title\">\n"
           "<h2 id=\"summary-title\">Summary</h2>\n<dl class=\"summary\">\n";
    const auto item = [&out](const std::string& name, const std::string& value) {
        out += "<dt>";
        AppendHtml(out, name);
        out += "</dt><dd>";
        AppendHtml(out, value);
        out += "</dd>\n";
    };
    item("Pages", std::to_string(summary.pages));
    item("OK", std::to_string(summary.ok));
    item("Failed", std::to_string(summary.failed));
    item("JPEG bytes in all", std::to_string(summary.total_bytes));
    const bool any = summary.ok > 0;
    item("Median JPEG bytes",
         any ? Number(summary.median_bytes,
                      summary.median_bytes == std::floor(summary.median_bytes) ? "%.0f" : "%.1f")
             : "none");
    item("Median SSIM", any ? SsimText(summary.median_ssim) : "none");
    if (!run.started.empty()) item("Started", run.started);
    if (run.seconds >= 0) item("Took", DurationText(run.seconds));
    out += "</dl>\n</section>\n<section aria-labelledby=\"settings-title\">\n"
           "<h2 id=\"settings-title\">Settings</h2>\n<dl class=\"settings\">\n";
    for (const auto& [name, value] : run.settings)
        item(name, value);
    out += "</dl>\n</section>\n";
    AppendHistogram(out, rows);
    out += "</div>\n</header>\n<main>\n<h2 id=\"pages-title\">Pages</h2>\n"
           "<div class=\"controls\" role=\"search\" aria-label=\"Sort and filter the pages\">\n"
           "<label>Sort by <select id=\"sort\">\n"
           "<option value=\"list\">list order</option>\n"
           "<option value=\"bytes-down\">JPEG bytes, most first</option>\n"
           "<option value=\"bytes-up\">JPEG bytes, fewest first</option>\n"
           "<option value=\"ssim-up\">SSIM, lowest first</option>\n"
           "<option value=\"ssim-down\">SSIM, highest first</option>\n"
           "<option value=\"waited-down\">waited, longest first</option>\n"
           "<option value=\"waited-up\">waited, shortest first</option>\n"
           "</select></label>\n"
           "<label>Address contains <input id=\"filter\" type=\"search\" "
           "placeholder=\"press / to type\"></label>\n"
           "<label>Show <select id=\"status\">\n<option value=\"all\">all pages</option>\n"
           "<option value=\"ok\">pages done</option>\n"
           "<option value=\"failed\">pages that failed</option>\n</select></label>\n"
           "<output id=\"shown\" aria-live=\"polite\"></output>\n</div>\n"
           "<noscript><p>The pages are shown by the sheet's script, which is off.</p></noscript>\n"
           // A list without its marks is no list to some screen readers unless it says so.
           "<ol id=\"cards\" role=\"list\" aria-labelledby=\"pages-title\" data-width=\"" +
           std::to_string(width) + "\" data-height=\"" + std::to_string(height) +
           "\"></ol>\n</main>\n<script type=\"application/json\" id=\"sheet-rows\">[";
    bool first = true;
    PictureAddresses picture_address(sheet_path, working_folder);
    for (const ReportRow& row : rows) {
        out += first ? "\n[" : ",\n[";
        first = false;
        const std::string shown = EscapedText(row.url);
        AppendJson(out, shown);
        // The link goes to the address itself, not to the escaped form shown.
        const auto end_row = [&] {
            if (shown != row.url) {
                out += ',';
                AppendJson(out, LinkAddress(row.url));
            }
            out += ']';
        };
        if (!row.ok) {
            out += ",0,";
            AppendJson(out, EscapedText(row.error));
            end_row();
            continue;
        }
        out += ",1,";
        AppendJson(out, picture_address(row.jpeg_file));
        out += ',';
        AppendJson(out, picture_address(row.bmp_file));
        out += ',' + std::to_string(row.jpeg_bytes) + ',' + std::to_string(row.bmp_bytes) + ',' +
               std::to_string(JpegPercentOfBmp(row.jpeg_bytes, row.bmp_bytes)) + ",\"" +
               PsnrText(row.psnr_db) + "\",\"" + SsimText(row.ssim) + "\"," +
               std::to_string(row.quality) + ',' + std::to_string(row.waited_ms) + ',';
        AppendJson(out, row.format.empty() ? "jpeg" : row.format);
        end_row();
    }
    out += "\n]</script>\n<script>";
    out += kScript;
    out += "</script>\n</body>\n</html>\n";
    return out;
}

} // namespace snapvane
