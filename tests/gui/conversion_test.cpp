#include "app/shared_state.h"
#include "image/jpeg_codec.h"
#include "image/jpeg_image.h"
#include "tests/gui/gui_support.h"

#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

namespace snapvane::test {
namespace {

using ConversionTest = WorkingFolderTest;
namespace fs = std::filesystem;

bool HasMarker(const std::vector<std::uint8_t>& jpeg, std::uint8_t marker) {
    for (std::size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == marker) return true;
    return false;
}

TEST_F(ConversionTest, TheArrowShowsTheJpegItsSizeAndItsShareOfTheBmp) {
    struct Case {
        const char* name;
        bool grayscale, progressive;
        std::uint8_t frame_marker;
    };
    CaptureColours(false);
    const Bitmap miniature = *MiniBitmap;
    for (const Case& c : {Case{"default", false, false, 0xC0}, Case{"grayscale", true, false, 0xC0},
                          Case{"progressive", false, true, 0xC2}}) {
        form->GrayScaleCheckBox.set_active(c.grayscale);
        form->ProgEncodeCheckBox.set_active(c.progressive);
        form->SpeedButton1.clicked();
        ASSERT_TRUE(JpegImage) << c.name;
        const std::vector<std::uint8_t> expected =
            EncodeJpeg(miniature, {80, c.grayscale, c.progressive});
        ASSERT_TRUE(JpegImage->Data());
        EXPECT_EQ(*JpegImage->Data(), expected) << c.name;
        EXPECT_TRUE(HasMarker(expected, c.frame_marker)) << c.name;
        EXPECT_EQ(form->jpgsize, static_cast<int>(expected.size())) << c.name;
        EXPECT_EQ(form->ljpgsize.get_text(), std::to_string(expected.size()) + " bytes");
        EXPECT_EQ(form->jpgsizeBar.Position(), static_cast<int>(expected.size() * 100 / 32454));
        EXPECT_TRUE(form->jpgsizeBar.Smooth());
        EXPECT_FALSE(fs::exists("_TMPIMG.JPG")) << c.name;
        const Bitmap& preview = form->JpgImage.Picture();
        ASSERT_EQ(preview.Width(), 120);
        ASSERT_EQ(preview.Height(), 90);
        const std::uint8_t* red = preview.Pixel(30, 20); // inside the red quarter
        if (c.grayscale) {
            EXPECT_TRUE(red[0] == red[1] && red[1] == red[2]) << c.name;
        } else {
            EXPECT_GT(red[2], 200) << c.name;
            EXPECT_LT(red[1], 60) << c.name;
        }
    }
    EXPECT_TRUE(*MiniBitmap == miniature); // the BMP side stays in colour
    EXPECT_TRUE(dialogs->messages.empty());
}

TEST_F(ConversionTest, QualityZeroEncodesAsQualityOne) {
    CaptureColours(false);
    form->ScrollBar1.set_value(0);
    EXPECT_EQ(form->Label2.get_text(), "0%");
    EXPECT_EQ(JpegQuality, 0);
    form->SpeedButton1.clicked();
    ASSERT_TRUE(JpegImage && JpegImage->Data());
    EXPECT_EQ(*JpegImage->Data(), EncodeJpeg(*MiniBitmap, {1, false, false}));
}

TEST_F(ConversionTest, TheSameSettingsGiveTheSameBytes) {
    CaptureColours(true);
    const std::vector<std::uint8_t> first = *JpegImage->Data();
    const int size = form->jpgsize;
    form->SpeedButton1.clicked();
    EXPECT_EQ(*JpegImage->Data(), first);
    EXPECT_EQ(form->jpgsize, size);
}

TEST_F(ConversionTest, AJpegLargerThanTheBmpFillsTheBar) {
    CaptureColours(false);
    form->bmpsize = 100; // far below any JPEG of the miniature
    form->SpeedButton1.clicked();
    EXPECT_GT(form->jpgsize, 100);
    EXPECT_EQ(form->jpgsizeBar.Position(), 100);
}

TEST_F(ConversionTest, WithoutACaptureItAsksForOneAndChangesNothing) {
    form->SpeedButton1.clicked();
    ASSERT_EQ(dialogs->messages.size(), 1u);
    EXPECT_EQ(dialogs->messages[0].text, "Cannot assign a nil to a TJPEGImage.");
    EXPECT_TRUE(dialogs->messages[0].error_icon);
    EXPECT_FALSE(JpegImage);
    EXPECT_EQ(form->jpgsize, 0);
    EXPECT_EQ(form->ljpgsize.get_text(), "");
    EXPECT_TRUE(form->JpgImage.Picture().Empty());
    EXPECT_FALSE(form->get_window()->get_cursor()); // the arrow is back
}

TEST_F(ConversionTest, AnEmptyMiniatureIsNotConvertedAndTheLastConversionStays) {
    CaptureColours(true);
    const std::vector<std::uint8_t> last = *JpegImage->Data();
    const std::string text = form->ljpgsize.get_text();
    MiniBitmap->SetSize(0, 0); // as after captures that all stopped before sizing it
    form->SpeedButton1.clicked();
    ASSERT_EQ(dialogs->messages.size(), 1u);
    EXPECT_EQ(dialogs->messages[0].text.rfind("There is no screenshot to convert yet.", 0), 0u);
    ASSERT_TRUE(JpegImage && JpegImage->Data());
    EXPECT_EQ(*JpegImage->Data(), last);
    EXPECT_EQ(form->ljpgsize.get_text(), text);
    EXPECT_FALSE(fs::exists("_TMPIMG.JPG"));
}

TEST_F(ConversionTest, ATemporaryFileThatCannotBeMadeIsReportedAndTheImageKept) {
    CaptureColours(false);
    TempDir doomed;
    fs::current_path(doomed.Path());
    fs::remove(doomed.Path()); // the working directory is gone
    form->SpeedButton1.clicked();
    ASSERT_EQ(dialogs->messages.size(), 1u);
    const std::string& text = dialogs->messages[0].text;
    EXPECT_EQ(text, "Cannot create file \"_TMPIMG.JPG\". No such file or directory.");
    EXPECT_EQ(text.back(), '.');
    ASSERT_TRUE(JpegImage);
    EXPECT_TRUE(JpegImage->Picture() == *MiniBitmap);
    EXPECT_EQ(form->ljpgsize.get_text(), "");
}

TEST_F(ConversionTest, ALinkInPlaceOfTheTemporaryFileIsNotFollowed) {
    CaptureColours(false);
    TempDir elsewhere;
    const std::string target = elsewhere / "precious.txt";
    { std::ofstream(target) << "keep me"; }
    fs::create_symlink(target, "_TMPIMG.JPG");
    form->SpeedButton1.clicked();
    ASSERT_EQ(dialogs->messages.size(), 1u);
    EXPECT_NE(dialogs->messages[0].text.find("symbolic link"), std::string::npos);
    EXPECT_EQ(ReadBytes(target), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
    EXPECT_TRUE(fs::is_symlink("_TMPIMG.JPG"));
}

TEST_F(ConversionTest, AnOldTemporaryFileIsReplacedAndRemoved) {
    CaptureColours(false);
    { std::ofstream("_TMPIMG.JPG") << "left over from a failed run"; }
    form->SpeedButton1.clicked();
    EXPECT_TRUE(dialogs->messages.empty());
    EXPECT_FALSE(fs::exists("_TMPIMG.JPG"));
    EXPECT_EQ(form->jpgsize, static_cast<int>(JpegImage->Data()->size()));
}

} // namespace
} // namespace snapvane::test
