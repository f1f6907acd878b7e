#pragma once

#include <string>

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

} // namespace snapvane
