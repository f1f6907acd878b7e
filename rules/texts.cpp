#include "rules/texts.h"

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
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
    return message;
}

std::string PsnrText(double psnr_db) {
    if (std::isinf(psnr_db)) return "inf";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", psnr_db);
    return text;
}

std::string SsimText(double ssim) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", ssim);
    return text;
}

std::string ConversionFiguresText(long long jpeg_bytes, int percent_of_bmp, double psnr_db,
                                  double ssim) {
    return SizeText(jpeg_bytes) + ", " + PercentText(percent_of_bmp) + " of the BMP, PSNR " +
           PsnrText(psnr_db) + " dB, SSIM " + SsimText(ssim);
}

} // namespace snapvane
