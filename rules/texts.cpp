/*
 * Puts sizes, qualities and similarity figures into the sentences that users read. The small
 * formatters at the top are the parts from which the longer texts are built, so a change to
 * SizeText or SsimText shows in every sentence that uses it. The functions keep no state, and
 * apart from CurveSummaryText, which searches a whole curve, they word the figures they are given
 * without checking them.
 */
#include "rules/texts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace snapvane {

std::string PercentText(int percent) {
    return std::to_string(percent) + "%";
}

std::string SizeText(long long bytes) {
    return std::to_string(bytes) + " bytes";
}

std::string ErrorReportText(const std::string& message) {
    // The cast makes bytes above 127, as in UTF-8 text, sort after "." where char is signed, so a
    // message ending in such a letter gets its full stop. The empty test must come first because
    // back() needs a character.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
    return message;
}

std::string PsnrText(double psnr_db) {
    // Infinity of either sign gives the same word.
    if (std::isinf(psnr_db)) return "inf";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", psnr_db);
    return text;
}

std::string SsimText(double ssim) {
    char text[32];
    // Rounds to the nearest, so 0.99996 reads "1.0000" though the pictures differ.
    std::snprintf(text, sizeof text, "%.4f", ssim);
    return text;
}

std::string ConversionFiguresText(long long jpeg_bytes, int percent_of_bmp, double psnr_db,
                                  double ssim) {
    return SizeText(jpeg_bytes) + ", " + PercentText(percent_of_bmp) + " of the BMP, PSNR " +
           PsnrText(psnr_db) + " dB, SSIM " + SsimText(ssim);
}

std::string QualityPointText(int quality, const std::vector<FormatPoint>& points) {
    std::string text = "Quality " + std::to_string(quality) + ": ";
    for (const FormatPoint& point : points) {
        // Compares addresses to tell the first point from the rest, so the loop must go by
        // reference; a copy would never match and the text would open with a separator.
        if (&point != &points.front()) text += "; ";
        text += point.format + " " + SizeText(static_cast<long long>(point.bytes)) + ", SSIM " +
                SsimText(point.ssim);
    }
    return text;
}

std::string CurveSummaryText(const std::string& format, const std::vector<std::size_t>& bytes,
                             const std::vector<double>& ssim) {
    // Vectors of unequal length are read only as far as the shorter one, which keeps every index
    // below valid.
    const std::size_t count = std::min(bytes.size(), ssim.size());
    if (count == 0) return "";
    const int last = int(count) - 1;
    // Quality 0 is the starting value for each figure, so the loop begins at 1 and a curve of one
    // point skips it.
    std::size_t fewest = bytes[0], most = bytes[0];
    int best = 0, falls = 0;
    for (int quality = 1; quality <= last; ++quality) {
        fewest = std::min(fewest, bytes[quality]);
        most = std::max(most, bytes[quality]);
        // The strict comparison keeps the lowest quality among equals.
        if (ssim[quality] > ssim[best]) best = quality;
        // Each quality is compared with the one before it, not with the best so far: 0.90, 0.95,
        // 0.93, 0.92 has its best at 1 and counts 2 falls. Equal neighbours are no fall.
        if (ssim[quality] < ssim[quality - 1]) ++falls;
    }
    std::string text = "From quality 0 to " + std::to_string(last) + " the " + format + " takes " +
                       std::to_string(fewest) + " to " + std::to_string(most) +
                       " bytes and SSIM goes from " + SsimText(ssim[0]) + " to " +
                       SsimText(ssim[last]) + ", highest " + SsimText(ssim[best]) + " at quality " +
                       std::to_string(best) + ". ";
    if (falls == 0) return text + "SSIM never falls as the quality rises.";
    return text + "SSIM falls " + std::to_string(falls) + (falls == 1 ? " time" : " times") +
           " as the quality rises.";
}

// The wording fixes what lowest_bytes must be: the size at quality 0, not the smallest size found
// anywhere on the curve.
std::string NoQualityFitsText(std::size_t bytes, std::size_t lowest_bytes) {
    return "no quality fits in " + SizeText(static_cast<long long>(bytes)) + " (quality 0 takes " +
           std::to_string(lowest_bytes) + ")";
}

std::string NoQualityReachesText(double ssim, double best_ssim, int best_quality) {
    return "no quality reaches SSIM " + SsimText(ssim) + " (the highest is " + SsimText(best_ssim) +
           ", at quality " + std::to_string(best_quality) + ")";
}

// Here format must be the one that lowest_bytes was measured on, since the sentence joins the two.
std::string NoFormatFitsText(std::size_t bytes, std::size_t lowest_bytes,
                             const std::string& format) {
    return "no format fits in " + SizeText(static_cast<long long>(bytes)) + " (" + format +
           " at quality 0 takes " + std::to_string(lowest_bytes) + ")";
}

std::string NoFormatReachesText(double ssim, double best_ssim, const std::string& format,
                                int best_quality) {
    return "no format reaches SSIM " + SsimText(ssim) + " (the highest is " + SsimText(best_ssim) +
           ", " + format + " at quality " + std::to_string(best_quality) + ")";
}

std::string SsimTargetText(double ssim) {
    return "SSIM at least " + SsimText(ssim);
}

std::string BytesTargetText(std::size_t bytes) {
    return "At most " + SizeText(static_cast<long long>(bytes));
}

std::string FormatAnswerText(const std::string& format, int quality, std::size_t bytes,
                             double ssim) {
    return format + " quality " + std::to_string(quality) + ", " +
           SizeText(static_cast<long long>(bytes)) + ", SSIM " + SsimText(ssim);
}

std::string CurveFailedText(const std::string& error) {
    // ErrorReportText closes the sentence, so "Disk full" ends as "Disk full." and a message that
    // has its stop gets no second one.
    return "No size and SSIM by quality: " + ErrorReportText(error);
}

std::string SavedText(const std::string& name) {
    return "Screenshot saved to : " + name;
}

std::string SavedText(const std::string& name, int quality) {
    // Builds on the shorter form, so the part that both texts share stays the same.
    return SavedText(name) + " (" + PercentText(quality) + ")";
}

} // namespace snapvane
