#pragma once

#include <string>
#include <vector>

namespace snapvane {

// One field of a CSV line: as it is, or in double quotes (with its quotes doubled) when it holds a
// comma, a double quote, a line break or a blank at either end.
std::string CsvField(const std::string& text);
// The fields joined by commas, with a newline at the end.
std::string CsvLine(const std::vector<std::string>& fields);

// One page of a batch as its report tells it. A failed page has only the address and the error.
struct ReportRow {
    std::string url;
    bool ok = false;
    std::string bmp_file;
    long long bmp_bytes = 0;
    std::string jpeg_file;
    long long jpeg_bytes = 0;
    double psnr_db = 0;
    double ssim = 0;
    std::string error;
    int quality = 0; // the JPEG's
};

// "url,status,bmp_file,bmp_bytes,jpeg_file,jpeg_bytes,jpeg_percent,psnr_db,ssim,error,quality\n"
std::string ReportHeader();
// The row's line: status "ok" or "failed", the JPEG's size as a truncated percentage of the BMP's,
// PSNR with two decimals ("inf" for identical pictures), SSIM with four.
std::string ReportLine(const ReportRow& row);

} // namespace snapvane
