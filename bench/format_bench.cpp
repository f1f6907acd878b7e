// Each format's exact answer for a target SSIM on real thumbnails: its bytes against baseline
// JPEG's, how many pages each format wins among the choices `auto` could make, and the time of
// each search. Then the whole curve of every quality of each format, as the window measures it.
//   snapvane-bench formats [FOLDER...]   (folders of the batch's BMP thumbnails, one size each)
#include "bench/bench.h"
#include "image/format_choice.h"
#include "image/quality_curve.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace snapvane::bench {
namespace {

// A 24-bit BMP file as the batch writes it (bottom-up rows), or an empty bitmap.
Bitmap ReadBmp(const std::string& path) {
    // The file is read whole and the header fields are picked out at fixed offsets. Every
    // rejection returns an empty bitmap, which RunFormatBenchmarks drops without a message.
    std::ifstream file(path, std::ios::binary);
    const std::vector<std::uint8_t> data{std::istreambuf_iterator<char>(file), {}};
    // 54 bytes are the 14-byte file header and the 40-byte info header, so the fixed offsets read
    // below (the last byte is 25) lie inside the data.
    if (data.size() < 54 || data[0] != 'B' || data[1] != 'M') return {};
    // BMP numbers are little-endian, lowest byte first: 90 0 0 0 gives 90, and 44 1 0 0 gives 44 +
    // 256 = 300.
    auto number = [&](std::size_t at) {
        return int(data[at] | data[at + 1] << 8 | data[at + 2] << 16 | data[at + 3] << 24);
    };
    const int offset = number(10), width = number(18), height = number(22);
    Bitmap picture(width, height);
    // The copy below takes height rows of RowSize() bytes starting at offset, so a file cut short
    // is turned away first. With offset 54 and 90 rows of 360 bytes, the file needs at least 32454
    // bytes.
    if (data.size() < std::size_t(offset) + std::size_t(picture.RowSize()) * height) return {};
    // The file's last row is the top of the picture: with height 90, y = 0 copies stored row 89
    // and y = 89 copies stored row 0. Rows are copied whole, so the file's row length, padding
    // included, must equal RowSize().
    for (int y = 0; y < height; ++y)
        std::copy_n(data.begin() + offset + std::size_t(height - 1 - y) * picture.RowSize(),
                    picture.RowSize(), picture.Row(y));
    return picture;
}

struct Setting {
    const char* name;
    PictureFormat format;
};

// The order is part of the contract. Combinations() names these entries by index, and
// ReportTargets divides by entry 0, the JPEG baseline. Add new settings at the end, or renumber
// the combinations.
std::vector<Setting> Settings() {
    PictureFormat optimised, webp4, webp6, avif8, avif6, avif4, avif2;
    optimised.optimize_coding = true;
    webp4.codec = webp6.codec = Codec::kWebp;
    webp4.webp_method = 4;
    webp6.webp_method = 6;
    avif8.codec = avif6.codec = avif4.codec = avif2.codec = Codec::kAvif;
    avif8.avif_speed = 8;
    avif6.avif_speed = 6;
    avif4.avif_speed = 4;
    avif2.avif_speed = 2;
    return {{"JPEG baseline", {}},     {"JPEG optimised", optimised}, {"WebP, method 4", webp4},
            {"WebP, method 6", webp6}, {"AVIF, speed 8", avif8},      {"AVIF, speed 6", avif6},
            {"AVIF, speed 4", avif4},  {"AVIF, speed 2", avif2}};
}

// Page by page, the smallest answer among some of the settings: what `auto` would choose.
struct Combination {
    const char* name;
    std::vector<std::size_t> settings; // indexes into Settings()
};

std::vector<Combination> Combinations() {
    return {{"WebP m4 or AVIF s6", {2, 5}},
            {"JPEG opt., WebP m4 or AVIF s6", {1, 2, 5}},
            {"WebP m6 or AVIF s4", {3, 6}},
            {"JPEG opt., WebP m6 or AVIF s4", {1, 3, 6}},
            {"JPEG opt., WebP m6 or AVIF s2", {1, 3, 7}},
            {"JPEG opt., WebP m4 or AVIF s8", {1, 2, 4}},
            {"JPEG opt., WebP m4 or AVIF s4", {1, 2, 6}}};
}

struct Spread {
    double median = 0, min = 0, max = 0;
};
// Takes its own copy because Quantile sorts what it is given. That sort also makes front and back
// the minimum and maximum, and braces evaluate left to right, so the median has to stay first. No
// values give zeros, since Quantile cannot index an empty vector.
Spread SpreadOf(std::vector<double> values) {
    if (values.empty()) return {};
    return {Quantile(values, 0.5), values.front(), values.back()};
}

void ReportTargets(const std::vector<Bitmap>& pictures, const char* size) {
    const std::vector<Setting> settings = Settings();
    for (const double target : {0.95, 0.98}) {
        std::printf("\n%s, SSIM >= %.2f, %zu thumbnails: each format's exact answer\n", size,
                    target, pictures.size());
        // bytes[s][p], milliseconds[s][p]; 0 bytes: no quality reaches the target.
        std::vector<std::vector<double>> bytes(settings.size()), ms(settings.size());
        // All settings run on one page before the next page starts, so the times that are later
        // divided by each other were taken close together.
        for (const Bitmap& picture : pictures)
            for (std::size_t s = 0; s < settings.size(); ++s) {
                std::size_t answer = 0;
                ms[s].push_back(TimeMs([&] {
                    // A new curve for each search puts its construction into the measured time and
                    // lets no setting profit from an earlier target's work.
                    QualityCurve curve(picture, settings[s].format);
                    if (const std::optional<int> quality = curve.LowestReaching(target))
                        answer = curve.Bytes(*quality);
                }));
                bytes[s].push_back(double(answer));
            }
        std::printf("| setting | median bytes | ÷ JPEG, median (min–max) | search, ms per "
                    "thumbnail | ÷ JPEG's search time |\n|---|---|---|---|---|\n");
        for (std::size_t s = 0; s < settings.size(); ++s) {
            std::vector<double> ratios, time_ratios, found;
            for (std::size_t p = 0; p < pictures.size(); ++p) {
                // A page counts here only if both this setting and the baseline reach the target,
                // while found needs this setting alone. The two medians in a row can therefore
                // cover different pages. Search times count for every page, with or without an
                // answer.
                if (bytes[s][p] > 0 && bytes[0][p] > 0) ratios.push_back(bytes[s][p] / bytes[0][p]);
                if (bytes[s][p] > 0) found.push_back(bytes[s][p]);
                time_ratios.push_back(ms[s][p] / ms[0][p]);
            }
            const Spread ratio = SpreadOf(ratios);
            std::printf("| %s | %.0f | %.3f (%.3f–%.3f) | %.2f | %.1f |\n", settings[s].name,
                        SpreadOf(found).median, ratio.median, ratio.min, ratio.max,
                        SpreadOf(ms[s]).median, SpreadOf(time_ratios).median);
        }
        std::printf("\n| auto among | median bytes | ÷ JPEG, median (min–max) | pages won |\n"
                    "|---|---|---|---|\n");
        for (const Combination& combination : Combinations()) {
            std::vector<double> chosen, ratios;
            // Indexed by the setting's place in Settings(), not by its place in the combination.
            std::vector<int> wins(settings.size());
            for (std::size_t p = 0; p < pictures.size(); ++p) {
                // settings.size() stands for no winner yet. The strict comparison leaves a tie
                // with the setting listed first: for {1, 2, 5} with 0, 850 and 850 bytes, setting
                // 1 is skipped and setting 2 wins.
                std::size_t best = settings.size();
                for (const std::size_t s : combination.settings)
                    if (bytes[s][p] > 0 &&
                        (best == settings.size() || bytes[s][p] < bytes[best][p]))
                        best = s;
                // A page on which none of these settings reaches the target is left out, so the
                // wins can add up to fewer than the thumbnails.
                if (best == settings.size()) continue;
                ++wins[best];
                chosen.push_back(bytes[best][p]);
                if (bytes[0][p] > 0) ratios.push_back(bytes[best][p] / bytes[0][p]);
            }
            const Spread ratio = SpreadOf(ratios);
            std::string won;
            for (const std::size_t s : combination.settings)
                won += (won.empty() ? "" : ", ") + std::string(settings[s].name) + " " +
                       std::to_string(wins[s]);
            std::printf("| %s | %.0f | %.3f (%.3f–%.3f) | %s |\n", combination.name,
                        SpreadOf(chosen).median, ratio.median, ratio.min, ratio.max, won.c_str());
        }
        // auto as the program runs it: the formats searched at once, one thread each.
        std::vector<double> pick_ms, jpeg_ms;
        // Only the time matters here, so the pick itself is dropped. The baseline search is timed
        // again straight after each pick, instead of reusing ms[0], so that both halves of a ratio
        // meet similar machine load.
        for (const Bitmap& picture : pictures) {
            pick_ms.push_back(TimeMs([&] {
                std::vector<QualityCurve> curves;
                for (const PictureFormat& format :
                     AutoFormats(false, picture.Width(), picture.Height()))
                    curves.emplace_back(picture, format);
                PickFormat(curves, {target, std::nullopt});
            }));
            jpeg_ms.push_back(
                TimeMs([&] { QualityCurve(picture, PictureFormat{}).LowestReaching(target); }));
        }
        std::vector<double> pick_ratios;
        for (std::size_t p = 0; p < pictures.size(); ++p)
            pick_ratios.push_back(pick_ms[p] / jpeg_ms[p]);
        const Spread ratio = SpreadOf(pick_ratios);
        std::printf(
            "\nauto (AutoFormats, searched at once): %.2f ms per thumbnail, %.1f (%.1f–%.1f)"
            " x JPEG's search (interleaved page by page)\n",
            SpreadOf(pick_ms).median, ratio.median, ratio.min, ratio.max);
    }
}

} // namespace

void RunFormatBenchmarks(const std::vector<std::string>& folders) {
    for (const std::string& folder : folders) {
        std::vector<std::string> paths;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().extension() == ".bmp") paths.push_back(entry.path().string());
        // Directory iteration has no defined order; sorting makes every run visit the pages in the
        // same sequence.
        std::sort(paths.begin(), paths.end());
        std::vector<Bitmap> pictures;
        for (const std::string& path : paths)
            if (Bitmap picture = ReadBmp(path); !picture.Empty()) pictures.push_back(picture);
        if (pictures.empty()) {
            std::printf("\nNo BMP thumbnails in %s\n", folder.c_str());
            continue;
        }
        // The heading takes its size from the first picture alone, which is why a folder should
        // hold thumbnails of one size.
        const std::string size =
            std::to_string(pictures[0].Width()) + " x " + std::to_string(pictures[0].Height());
        ReportTargets(pictures, size.c_str());
    }

    std::printf("\nThe whole curve of every quality of a 120x90 page miniature, by format\n");
    const Bitmap miniature = PageMiniature();
    for (const PictureFormat& format : AutoFormats(false, miniature.Width(), miniature.Height()))
        for (const int threads : {1, 4}) {
            char name[80];
            std::snprintf(name, sizeof name, "whole curve, %s%s, %d thread%s",
                          CodecName(format.codec), format.optimize_coding ? " (optimised)" : "",
                          threads, threads == 1 ? "" : "s");
            // MedianMs adds a warm-up to the 5 timed runs, so each line costs six full curves. The
            // curve is built inside the timed call, so each run starts with nothing measured.
            Report(name, MedianMs([&] { QualityCurve(miniature, format).MeasureAll(threads); }, 5));
        }
}

} // namespace snapvane::bench
