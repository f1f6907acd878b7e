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
        {"/shots/page.webp", SaveFormat::Webp},
        {"/shots/page.WebP", SaveFormat::Webp},
        {"/shots/page.avif", SaveFormat::Avif},
        {"/shots/page.AVIF", SaveFormat::Avif},
        {"/shots/page.avif.jpg", SaveFormat::Jpeg},
        {"/shots.webp/page", SaveFormat::Jpeg},
        {"/shots/page.webpx", SaveFormat::Jpeg},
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

TEST(WindowRules, QualityCurveTexts) {
    EXPECT_EQ(QualityPointText(63, {{"JPEG", 2210, 0.97124}}),
              "Quality 63: JPEG 2210 bytes, SSIM 0.9712");
    EXPECT_EQ(QualityPointText(7, {{"JPEG", 900, 0.8}, {"WebP", 350, 0.81}, {"AVIF", 400, 0.9}}),
              "Quality 7: JPEG 900 bytes, SSIM 0.8000; WebP 350 bytes, SSIM 0.8100; AVIF 400 "
              "bytes, SSIM 0.9000");
    const std::vector<std::size_t> bytes = {500, 480, 900, 1200};
    EXPECT_EQ(CurveSummaryText("WebP", bytes, {0.6, 0.65, 0.64, 0.63}),
              "From quality 0 to 3 the WebP takes 480 to 1200 bytes and SSIM goes from 0.6000 to "
              "0.6300, highest 0.6500 at quality 1. SSIM falls 2 times as the quality rises.");
    EXPECT_NE(CurveSummaryText("JPEG", bytes, {0.6, 0.7, 0.7, 0.8}).find("SSIM never falls"),
              std::string::npos);
    EXPECT_EQ(CurveSummaryText("JPEG", {}, {}), "");

    EXPECT_EQ(NoQualityFitsText(300, 512), "no quality fits in 300 bytes (quality 0 takes 512)");
    EXPECT_EQ(NoQualityReachesText(0.999, 0.99712, 97),
              "no quality reaches SSIM 0.9990 (the highest is 0.9971, at quality 97)");
    EXPECT_EQ(CurveFailedText("Maximum supported image dimension is 65500 pixels"),
              "No size and SSIM by quality: Maximum supported image dimension is 65500 pixels.");
}

} // namespace
} // namespace snapvane
