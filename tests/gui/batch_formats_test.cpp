// The batch's pictures in each format: the file beside the BMP, what the format's own tool decodes
// it to, and auto's choice against a run of each format on its own.
#include "image/bmp_file.h"
#include "image/quality.h"
#include "rules/texts.h"
#include "tests/gui/batch_support.h"
#include "tests/gui/gui_support.h"
#include "tests/unit/format_tools.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace snapvane::test {
namespace {

// Blocks of colour under a line of text.
std::string BusyPage() {
    std::string page = BlockPage({{0, 0, 320, 120, "#c03020"},
                                  {320, 120, 320, 200, "#2060c0"},
                                  {60, 340, 500, 90, "#30a040"}},
                                 "#f4f0e0");
    page.replace(page.find("</body>"), 7,
                 "<p style=\"position:absolute;left:40px;top:250px;font:22px serif\">Every format "
                 "at its own quality</p></body>");
    return page;
}

// The picture file decoded by its format's own tool, chosen by the file's first bytes, which must
// agree with its name.
Bitmap DecodedByItsTool(const std::string& path, const TempDir& folder) {
    const std::vector<std::uint8_t> bytes = ReadBytes(path);
    const std::string head(bytes.begin(), bytes.begin() + std::min<std::size_t>(bytes.size(), 12));
    const std::string extension = path.substr(path.rfind('.'));
    if (head.rfind("\xFF\xD8", 0) == 0 && extension == ".jpg") {
        RunTool("djpeg -outfile '" + (folder / "out.pnm") + "' '" + path + "'");
        return ReadPnm(folder / "out.pnm");
    }
    if (head.rfind("RIFF", 0) == 0 && head.substr(8) == "WEBP" && extension == ".webp") {
        RunTool("dwebp -quiet '" + path + "' -ppm -o '" + (folder / "out.pnm") + "'");
        return ReadPnm(folder / "out.pnm");
    }
    if (head.substr(4) == "ftypavif" && extension == ".avif") {
        RunTool("avifdec --depth 8 '" + path + "' '" + (folder / "out.png") + "' > /dev/null");
        return ReadPng(folder / "out.png");
    }
    ADD_FAILURE() << path << " is no picture of its name's format";
    return {};
}

// Each format's picture lies beside the BMP under its own name, alone, and its row tells its bytes
// and the SSIM of what the format's tool decodes it to; auto writes of the three formats' exact
// answers (each run on its own here) the smallest, and a resumed run of another format is refused.
TEST(BatchFormatsTest, EachFormatsPictureAndAutosSmallest) {
    LocalServer server(
        {{"/busy.html", BusyPage()}, {"/plain.html", BlockPage({{0, 0, 640, 60, "#2060c0"}})}});
    TempDir folder;
    const std::vector<std::string> pages = {"busy", "plain"};
    const struct {
        const char* name;
        std::vector<std::string> options;
        const char* extension; // nullptr: any of the three
    } runs[] = {
        {"webp", {"--format", "webp", "-q", "60"}, ".webp"},
        {"avif", {"--format", "avif", "--target-ssim", "0.95"}, ".avif"},
        {"webp for SSIM", {"--format", "webp", "--target-ssim", "0.95"}, ".webp"},
        {"optimised jpeg", {"--optimize", "--target-ssim", "0.95"}, ".jpg"},
        {"auto", {"--format", "auto", "--target-ssim", "0.95"}, nullptr},
    };
    std::map<std::string, std::map<std::string, long long>> bytes; // by run, by page
    for (const auto& run : runs) {
        SCOPED_TRACE(run.name);
        const std::string out = std::string("out-") + run.name;
        std::vector<std::string> args = {"--batch", "-o", out, "--report", out + "/r.csv"};
        args.insert(args.end(), run.options.begin(), run.options.end());
        args.insert(args.end(), {server.Url("/busy.html"), server.Url("/plain.html")});
        const Outcome outcome = RunSnapvane(args, folder.Path());
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        const auto rows = CsvRows(ReadText(folder / (out + "/r.csv")));
        ASSERT_EQ(rows.size(), 3u);
        std::vector<std::string> names = {"r.csv"};
        for (std::size_t i = 0; i < pages.size(); ++i) {
            SCOPED_TRACE(pages[i]);
            const std::vector<std::string>& row = rows[i + 1];
            const std::string stem = out + "/127.0.0.1_" + pages[i] + ".html";
            const std::string& picture = row.at(4);
            ASSERT_EQ(picture.substr(0, stem.size() + 1), stem + ".");
            if (run.extension) {
                EXPECT_EQ(picture, stem + run.extension);
            }
            const Bitmap miniature = ReadBmp(folder / (stem + ".bmp"));
            const Bitmap decoded = DecodedByItsTool(folder / picture, folder);
            EXPECT_EQ(row.at(8), SsimText(Ssim(miniature, decoded)));
            EXPECT_EQ(std::stoll(row.at(5)), (long long)(ReadBytes(folder / picture).size()));
            if (run.options[1] == "--target-ssim" || run.options[2] == "--target-ssim") {
                EXPECT_GE(Ssim(miniature, decoded), 0.95);
            }
            bytes[run.name][pages[i]] = std::stoll(row.at(5));
            // The format column names the picture's format.
            EXPECT_EQ("." + row.at(17), picture.substr(picture.rfind('.')) == ".jpg"
                                            ? std::string(".jpeg")
                                            : picture.substr(picture.rfind('.')));
            names.push_back(picture.substr(out.size() + 1));
            names.push_back(stem.substr(out.size() + 1) + ".bmp");
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(FileNames(folder / out), names);
    }
    for (const std::string& page : pages)
        EXPECT_EQ(bytes["auto"][page], std::min({bytes["avif"][page], bytes["webp for SSIM"][page],
                                                 bytes["optimised jpeg"][page]}))
            << page;

    // Resumed with another format, the report's files would be of the wrong one.
    const Outcome resumed = RunSnapvane({"--batch", "-o", "out-avif", "--report", "out-avif/r.csv",
                                         "--resume", "--format", "webp", "--target-ssim", "0.95",
                                         server.Url("/busy.html"), server.Url("/plain.html")},
                                        folder.Path());
    EXPECT_EQ(resumed.status, 2);
    EXPECT_NE(resumed.err.find("--format webp (the report's files: avif)"), std::string::npos)
        << resumed.err;
}

} // namespace
} // namespace snapvane::test
