#include "rules/load_progress.h"
#include "rules/save_format.h"
#include "rules/size_ratio.h"
#include "rules/texts.h"

#include <gtest/gtest.h>

namespace snapvane {
namespace {

TEST(ErrorReportText, AddsAFullStopOnlyAfterACharacterThatSortsAfterIt) {
    const std::pair<std::string, std::string> cases[] = {
        {"Disk full", "Disk full."},
        {"Error 42", "Error 42."},
        {"Done.", "Done."},
        {"Stop!", "Stop!"},
        {"(none)", "(none)"},
        {"50%", "50%"}, // "%" sorts before "."
        {"Stopped -", "Stopped -"},
        {"path/", "path/."}, // '/' sorts after '.'
        {"Größe", "Größe."}, // the last byte of a non-ASCII letter
        {"", ""},
    };
    for (const auto& [message, report] : cases)
        EXPECT_EQ(ErrorReportText(message), report) << message;
}

TEST(WindowRules, LoadPercent) {
    const struct {
        int progress, max;
        std::optional<int> percent;
    } cases[] = {
        {-1, 100, std::nullopt},
        {0, 100, std::nullopt},
        {5, 0, std::nullopt},
        {5, -3, std::nullopt},
        {150, 100, 100},
        {1, 3, 33},
        {2, 3, 66},
        {10000, 10000, 100},
        {2147483647, 2147483647, 100},
        {2147483646, 2147483647, 99},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoadPercent(c.progress, c.max), c.percent) << c.progress << "/" << c.max;
}

TEST(WindowRules, JpegPercentOfBmpTruncates) {
    EXPECT_EQ(JpegPercentOfBmp(2699, 32454), 8);
    EXPECT_EQ(JpegPercentOfBmp(32453, 32454), 99);
    EXPECT_EQ(JpegPercentOfBmp(32454, 32454), 100);
    EXPECT_EQ(JpegPercentOfBmp(40000, 32454), 123); // a JPEG larger than the BMP
    EXPECT_EQ(JpegPercentOfBmp(0, 32454), 0);
    EXPECT_EQ(JpegPercentOfBmp(100, 0), 0); // nothing captured yet
}

TEST(WindowRules, SaveFormatFollowsTheFinalExtension) {
    const std::pair<const char*, SaveFormat> cases[] = {
        {"/shots/page.bmp", SaveFormat::Bmp},
        {"/shots/page.BMP", SaveFormat::Bmp},
        {"/shots/page.Bmp", SaveFormat::Bmp},
        {"/shots/a.bmp.files/page.jpg", SaveFormat::Jpeg},
        {"/shots/page.jpg", SaveFormat::Jpeg},
        {"/shots/page", SaveFormat::Jpeg},
        {"/shots/page.bmp.jpg", SaveFormat::Jpeg},
        {"/shots/page.bmpx", SaveFormat::Jpeg},
        {"/shots.bmp/page", SaveFormat::Jpeg},
        {"page.bmp", SaveFormat::Bmp},
    };
    for (const auto& [path, format] : cases)
        EXPECT_EQ(SaveFormatFor(path), format) << path;
}

TEST(WindowRules, Texts) {
    EXPECT_EQ(PercentText(80), "80%");
    EXPECT_EQ(SizeText(32454), "32454 bytes");
    EXPECT_EQ(ConversionFiguresText(2699, 8, 34.1249, 0.96214),
              "2699 bytes, 8% of the BMP, PSNR 34.12 dB, SSIM 0.9621");
    EXPECT_EQ(PsnrText(1.0 / 0.0), "inf");
    EXPECT_EQ(SsimText(1.0), "1.0000");
}

} // namespace
} // namespace snapvane
