#pragma once
// Running the built program's batch from the tests, and reading its report and its BMP files.

#include "image/bitmap.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <sys/types.h>

namespace snapvane::test {

struct Outcome {
    int status = -1; // the exit status; -1 when the program did not end by itself
    std::string out;
    std::string err;
};

// Runs the built program with args in folder, without DISPLAY, input on its standard input;
// meanwhile, if given, is called with its process id every 20 ms while it runs. Gives up (and ends
// it) after four minutes, so that a hanging program fails the test instead of stopping it.
Outcome RunSnapvane(const std::vector<std::string>& args, const std::string& folder,
                    const std::string& input = "",
                    const std::function<void(pid_t)>& meanwhile = {});
// The same with another program file (a copy of the built one somewhere else).
Outcome RunProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::string& folder, const std::string& input = "",
                   const std::function<void(pid_t)>& meanwhile = {});

// How many columns the report has.
inline constexpr std::size_t kReportColumns = 18;

// The report's rows and fields. A quoted field may hold commas and doubled quotes; the report's
// fields here hold no line breaks.
std::vector<std::vector<std::string>> CsvRows(const std::string& text);
// The report's rows after its first, each by the names of the columns that the first row gives.
std::vector<std::map<std::string, std::string>> ReportRows(const std::string& text);

// A 24-bit BMP file as the batch writes it: a 54-byte header, rows from the bottom up. Throws
// std::out_of_range for a file too short.
Bitmap ReadBmp(const std::string& path);

// Options under which a page is either taken once it has come to rest or fails: its rest limit is
// beyond its timeout (60 s, for a busy machine), so that a page that never came to rest fails.
inline const std::vector<std::string> kRestOrFail = {"--rest-limit", "600000", "--timeout", "60"};

// A whole HTTP response: the status line and headers in head (each line ending in CRLF), then
// page, as HTML.
std::string HttpResponse(const std::string& head, const std::string& page);

// A colour of a thumbnail, each channel 0..255 (-1: no thumbnail).
struct Colour {
    int red, green, blue;
};
std::string Hex(const Colour& colour);
// The colour at the middle of a 120 × 90 thumbnail's BMP (24 bits, rows bottom-up).
Colour MiddleOf(const std::vector<std::uint8_t>& bmp);
// Whether two colours differ by at most 8 in each channel.
bool Near(const Colour& a, const Colour& b);

} // namespace snapvane::test
