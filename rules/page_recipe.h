#pragma once

#include <optional>
#include <string>
#include <vector>

namespace snapvane {

struct PixelSize {
    int width = 0;
    int height = 0;
    bool operator==(const PixelSize&) const = default;
};

// A header every request to the page's own server is made with ("Accept-Language: de").
struct HttpHeader {
    std::string name;
    std::string value;
    bool operator==(const HttpHeader&) const = default;
};

// A cookie the page is loaded with, as a cookies.txt file gives it.
struct Cookie {
    std::string domain; // "example.org": that host alone; ".example.org": and its subdomains
    std::string path = "/";
    bool secure = false;    // sent over https only
    bool http_only = false; // not seen by the page's scripts
    long long expires = 0;  // seconds since 1970; 0: for the session
    std::string name{};
    std::string value{};
    bool operator==(const Cookie&) const = default;
};

// The proxies a page's requests go through: one for http addresses and one for https addresses
// (each "scheme://[user:password@]host[:port]", empty: none), and the hosts reached without one.
struct ProxyRoute {
    std::string http;
    std::string https;
    std::vector<std::string> bypass; // "example.org" (and its subdomains), "10.0.0.0/8", "*"
    bool operator==(const ProxyRoute&) const = default;
};

// A script or a style sheet as given: typed, or read from a file (--javascript @FILE).
struct GivenText {
    std::string text;
    std::string file; // the file it was read from, as named; "": typed
    bool operator==(const GivenText&) const = default;
};

// Everything that shapes one page of a batch and its files: made once for each page, from the
// command line's options and the page's own line of the list, and handed whole to the pane that
// takes it, to the thumbnail's writer and to the report. Nothing of one page's recipe reaches
// another page.
struct PageRecipe {
    std::string address;

    // How the engine shows the page.
    PixelSize pane{640, 480}; // in CSS pixels
    int scale = 1;            // device pixels per CSS pixel, 1 to 4
    // The whole document instead of the pane's view of it (at most kFullPageMaxHeight tall).
    bool full_page = false;
    std::string selector; // not empty: only the first element it matches
    enum class ColorScheme { Light, Dark };
    ColorScheme color_scheme = ColorScheme::Light; // what prefers-color-scheme answers
    std::string user_agent;                        // empty: the engine's own
    std::vector<HttpHeader> headers;
    std::string cookies_file; // as named; empty: none
    std::vector<Cookie> cookies;
    ProxyRoute proxy;
    GivenText javascript; // run in the page after its load, before it is waited for
    GivenText style;      // a style sheet added to the page
    std::string hide;     // not empty: every element it matches is hidden

    // When it is taken: as soon as it has loaded, or once it has come to rest after that (what it
    // started has arrived and finite animations have ended), waiting at most rest_limit_ms after
    // the load.
    enum class CaptureAt { Load, Rest };
    CaptureAt capture_at = CaptureAt::Rest;
    int rest_limit_ms = 3000;
    // Not empty: a script expression of the page's that must be true before the page is taken,
    // within the timeout.
    std::string wait_for;
    int delay_ms = 0;       // after the load or the rest
    int timeout_ms = 30000; // the page fails when not taken within it; it does not shape the files

    // The thumbnail.
    PixelSize thumb{120, 90};
    int quality = 80; // 0..100
    // The picture's format beside the BMP, or Auto: of the three, the smallest file that meets
    // target_ssim (or the closest to the miniature within max_bytes), which it needs.
    enum class Format { Jpeg, Webp, Avif, Auto };
    Format format = Format::Jpeg;
    // Instead of one quality for every page, each page's own: the lowest quality whose SSIM
    // reaches target_ssim, or the highest whose file takes at most max_bytes (each proven by the
    // quality next to it). At most one of the two, and then quality is not used.
    std::optional<double> target_ssim;  // in (0, 1]
    std::optional<long long> max_bytes; // 1 and up
    bool grayscale = false;
    bool progressive = false; // a JPEG's
    bool optimize = false;    // a JPEG's Huffman tables made for it: fewer bytes

    bool operator==(const PageRecipe&) const = default;
};

// "jpeg", "webp", "avif", "auto": the format as --format names it.
inline const char* FormatName(PageRecipe::Format format) {
    switch (format) {
    case PageRecipe::Format::Jpeg:
        return "jpeg";
    case PageRecipe::Format::Webp:
        return "webp";
    case PageRecipe::Format::Avif:
        return "avif";
    case PageRecipe::Format::Auto:
        return "auto";
    }
    return "";
}

// How tall a page taken whole (--full-page) may be, in the drawing's pixels (CSS pixels times the
// scale): what lies below is left out, and the miniature's height follows the part taken.
constexpr int kFullPageMaxHeight = 16384;

} // namespace snapvane
