// Writes a contact sheet of COUNT made-up rows to FOLDER/sheet.html: addresses and titles with
// quotes, tags and line separators in them, every tenth page failed before it had a document and
// every thirteenth for its HTTP status (with its pictures), pages of a few looks. With a JPEG and a
// BMP given, each ok row gets pictures of its own in FOLDER/shots (hard links to the two, or
// copies), for opening the sheet in a browser.
//   snapvane_sheet_sample COUNT FOLDER [JPEG BMP]
#include "rules/contact_sheet.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// A picture of a row: a hard link to the given one, or a copy where the file system takes no more
// links to it (ext4 takes 65,000), so that every row of a long sheet has its pictures; one already
// there is kept.
bool Place(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code error;
    std::filesystem::create_hard_link(from, to, error);
    if (error == std::errc::file_exists) return true; // a sheet written there before
    if (error) std::filesystem::copy_file(from, to, error);
    if (!error) return true;
    std::fprintf(stderr, "snapvane_sheet_sample: %s: %s\n", to.c_str(), error.message().c_str());
    return false;
}

} // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    if (argc != 3 && argc != 5) {
        std::fprintf(stderr, "usage: snapvane_sheet_sample COUNT FOLDER [JPEG BMP]\n");
        return 2;
    }
    const int count = std::stoi(argv[1]);
    const fs::path folder = fs::absolute(argv[2]);
    fs::create_directories(folder / "shots");
    std::vector<snapvane::ReportRow> rows;
    for (int i = 0; i < count; ++i) {
        snapvane::ReportRow row;
        char name[32];
        std::snprintf(name, sizeof name, "page-%06d", i);
        row.url = "http://127.0.0.1:8000/" + std::string(name) + ".html";
        if (i % 3 == 1) row.url += "?q=\"><script>document.title='planted'</script>";
        if (i % 7 == 2) row.url += "&x=\xE2\x80\xA8<!--";
        if (i % 10 == 9) {
            row.error = "Could not connect to 127.0.0.1: Connection refused <b>&amp;";
            rows.push_back(row);
            continue;
        }
        row.http_status = i % 13 == 12 ? 404 : 200;
        row.error = row.http_status == 404 ? "HTTP 404 Not Found" : "";
        row.ok = row.error.empty();
        row.final_url = i % 5 == 3 ? "https://127.0.0.1:8443/" + std::string(name) + "/" : row.url;
        row.title =
            "Page " + std::to_string(i) + (i % 4 == 1 ? " </title><script>x()</script>" : "");
        row.phash = 0xF0F0F0F0F0F0F0F0ull >> (i % 7 * 9) ^ static_cast<unsigned>(i % 3);
        row.jpeg_file = (folder / "shots" / (std::string(name) + ".jpg")).string();
        row.bmp_file = (folder / "shots" / (std::string(name) + ".bmp")).string();
        row.bmp_bytes = 32454;
        row.jpeg_bytes = 2000 + (i * 37) % 3000;
        row.psnr_db = 28 + (i % 17) * 0.5;
        row.ssim = 0.85 + (i % 30) * 0.005;
        row.waited_ms = (i * 13) % 900;
        row.quality = 80;
        if (argc == 5 && !(Place(argv[3], row.jpeg_file) && Place(argv[4], row.bmp_file))) return 1;
        rows.push_back(row);
    }
    snapvane::BatchOptions options;
    options.recipe.wait_for = "document.fonts.status == \"loaded\" && '<b>'";
    snapvane::SheetRun run;
    run.settings = snapvane::SheetSettings(options);
    run.started = "2026-12-15 23:40:12 UTC";
    run.seconds = count * 0.1;
    run.lines = rows.size();
    std::ofstream((folder / "sheet.html").string(), std::ios::binary)
        << snapvane::ContactSheetHtml(rows, run, (folder / "sheet.html").string(), "/");
    return 0;
}
