#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace snapvane {

// "80%"
std::string PercentText(int percent);
// "32454 bytes"
std::string SizeText(long long bytes);

// The text of an error report: the message with a full stop added when its last character sorts
// after "." (so "Disk full" gets one, and "Done.", "Stop!" and "(none)" do not).
std::string ErrorReportText(const std::string& message);

// PSNR in decibels with two decimals ("34.12"), or "inf" for identical pictures.
std::string PsnrText(double psnr_db);
// SSIM with four decimals ("0.9621").
std::string SsimText(double ssim);

// What a conversion cost and how close it came:
// "2699 bytes, 8% of the BMP, PSNR 34.12 dB, SSIM 0.9621".
std::string ConversionFiguresText(long long jpeg_bytes, int percent_of_bmp, double psnr_db,
                                  double ssim);

// A format's size and SSIM at every quality, index = quality.
// One quality of each format: "Quality 63: JPEG 2210 bytes, SSIM 0.9712; WebP 812 bytes, SSIM
// 0.9650".
struct FormatPoint {
    std::string format;
    std::size_t bytes = 0;
    double ssim = 0;
};
std::string QualityPointText(int quality, const std::vector<FormatPoint>& points);
// A format's curve in words, for those who cannot see it: its range of sizes and of SSIM, where
// SSIM is highest and how often it falls as the quality rises. Empty for no points.
std::string CurveSummaryText(const std::string& format, const std::vector<std::size_t>& bytes,
                             const std::vector<double>& ssim);

// What a target that no quality meets says, for the batch's report and the comparison's answers:
// "no quality fits in 300 bytes (quality 0 takes 512)";
std::string NoQualityFitsText(std::size_t bytes, std::size_t lowest_bytes);
// "no quality reaches SSIM 0.9990 (the highest is 0.9971, at quality 100)".
std::string NoQualityReachesText(double ssim, double best_ssim, int best_quality);
// The same when several formats were tried, in the words of the one that came closest: "no format
// fits in 100 bytes (webp at quality 0 takes 172)", "no format reaches SSIM 0.9990 (the highest is
// 0.9981, avif at quality 100)".
std::string NoFormatFitsText(std::size_t bytes, std::size_t lowest_bytes,
                             const std::string& format);
std::string NoFormatReachesText(double ssim, double best_ssim, const std::string& format,
                                int best_quality);
// The comparison's targets, as its line of answers begins: "SSIM at least 0.9500", "At most 3000
// bytes"; and what one format's curve answers: "WebP quality 70, 812 bytes, SSIM 0.9533".
std::string SsimTargetText(double ssim);
std::string BytesTargetText(std::size_t bytes);
std::string FormatAnswerText(const std::string& format, int quality, std::size_t bytes,
                             double ssim);
// Why there is no curve: "No size and SSIM by quality: " and the error's report text.
std::string CurveFailedText(const std::string& error);

// The window's own words about its pictures and files.
inline constexpr const char* kNoScreenshotText = "No screenshot yet";
inline constexpr const char* kNoJpegText = "No JPEG of this screenshot yet";
inline constexpr const char* kNothingToSaveText = "There is no screenshot to save yet";
inline constexpr const char* kConvertFirstText = "Please convert the image to JPEG first!";
// "Screenshot saved to : NAME", and for a JPEG its quality: "Screenshot saved to : NAME (80%)".
std::string SavedText(const std::string& name);
std::string SavedText(const std::string& name, int quality);

} // namespace snapvane
