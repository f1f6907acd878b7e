// The main window's model driven as the window drives it, with no display: capture, conversion,
// comparison and save, and what each leaves for the window to show.
#include "files/file_writer.h"
#include "form/form_model.h"
#include "image/bmp_file.h"
#include "image/jpeg_codec.h"
#include "image/quality.h"
#include "rules/texts.h"
#include "tests/support/scoped_mount.h"
#include "tests/support/temp_folder.h"
#include "tests/unit/direct_jpeg.h"
#include "tests/unit/noise_picture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace snapvane {
namespace {

namespace fs = std::filesystem;
using test::EncodeDirectly;
using test::FileNames;
using test::NoisePicture;
using test::ReadBytes;
using test::TempDir;

// A capture as the window makes one: the pane draws page into the picture the model gives it, and
// the drawn page becomes a 120 x 90 miniature.
void Capture(FormModel& model, const Bitmap& page) {
    model.PageToDraw(page.Width(), page.Height()) = page;
    model.PageDrawn(120, 90);
}

// The BMP file of a 120 x 90 picture: the 54 bytes of its headers and 90 rows of 360 bytes.
constexpr int kBmpBytes = 54 + 90 * 360;

// A working folder of the test's own, and back to the old one at the end.
class InFolder {
public:
    InFolder() : old_(fs::current_path()) { fs::current_path(folder.Path()); }
    ~InFolder() { fs::current_path(old_); }
    TempDir folder;

private:
    fs::path old_;
};

TEST(FormModel, StartsAtQualityEightyWithNothingToShowOrSave) {
    FormModel model;
    EXPECT_EQ(model.JpegQuality(), 80);
    EXPECT_EQ(model.QualityText(), "80%");
    EXPECT_FALSE(model.PageBitmap() || model.MiniBitmap() || model.JpegImage());
    EXPECT_EQ(model.BmpSize(), 0);
    EXPECT_EQ(model.JpgSize(), 0);
    EXPECT_EQ(model.BmpSizeText(), "");
    EXPECT_EQ(model.JpgSizeText(), "");
    EXPECT_EQ(model.BmpBar(), 0);
    EXPECT_EQ(model.JpgBar(), 0);
    EXPECT_TRUE(model.BmpPicture().Empty() && model.JpgPicture().Empty());
    EXPECT_FALSE(model.CanSave());
    EXPECT_EQ(model.Figures(), "");
    EXPECT_EQ(model.ComparisonText(), "No screenshot yet");
    model.SetJpegQuality(35);
    EXPECT_EQ(model.JpegQuality(), 35);
    EXPECT_EQ(model.QualityText(), "35%");
}

// A pane of 600 x 450 makes each miniature pixel the mean of a 5 x 5 square of the page.
TEST(FormModel, ACaptureMakesTheMiniatureWithItsBmpSize) {
    FormModel model;
    const Bitmap page = NoisePicture(600, 450, 3);
    Capture(model, page);
    ASSERT_TRUE(model.PageBitmap() && model.MiniBitmap());
    EXPECT_TRUE(*model.PageBitmap() == page);
    const Bitmap& mini = *model.MiniBitmap();
    ASSERT_EQ(mini.Width(), 120);
    ASSERT_EQ(mini.Height(), 90);
    int worst = 0;
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 120; ++x)
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int dy = 0; dy < 5; ++dy)
                    for (int dx = 0; dx < 5; ++dx)
                        sum += page.Pixel(5 * x + dx, 5 * y + dy)[c];
                worst =
                    std::max(worst, std::abs(mini.Pixel(x, y)[c] - int(std::lround(sum / 25.0))));
            }
    EXPECT_LE(worst, 1);
    EXPECT_TRUE(model.BmpPicture() == mini);
    EXPECT_EQ(model.BmpSize(), kBmpBytes);
    EXPECT_EQ(model.BmpSizeText(), "32454 bytes");
    EXPECT_EQ(model.BmpBar(), 100);
    EXPECT_TRUE(model.CanSave());
    EXPECT_EQ(model.ComparisonText(), "No JPEG of this screenshot yet");

    // Again: the same miniature. A wider pane: a larger page, the same miniature size.
    const Bitmap first = mini;
    Capture(model, page);
    EXPECT_TRUE(*model.MiniBitmap() == first);
    Capture(model, NoisePicture(800, 520, 4));
    EXPECT_EQ(model.PageBitmap()->Width(), 800);
    EXPECT_EQ(model.MiniBitmap()->Width(), 120);
    EXPECT_EQ(model.MiniBitmap()->Height(), 90);
    EXPECT_EQ(model.BmpSize(), kBmpBytes);
}

// The pane had no document to draw: only the page picture's size changed.
TEST(FormModel, APageThatNeverDrawsChangesOnlyThePagePicturesSize) {
    FormModel model;
    model.PageToDraw(640, 480);
    ASSERT_TRUE(model.PageBitmap() && model.MiniBitmap());
    EXPECT_EQ(model.PageBitmap()->Width(), 640);
    EXPECT_TRUE(model.MiniBitmap()->Empty());
    EXPECT_EQ(model.BmpSize(), 0);
    EXPECT_EQ(model.BmpSizeText(), "");
    EXPECT_FALSE(model.CanSave());

    Capture(model, NoisePicture(640, 480, 5));
    const Bitmap mini = *model.MiniBitmap();
    model.PageToDraw(800, 600);
    EXPECT_EQ(model.PageBitmap()->Width(), 800);
    EXPECT_TRUE(*model.MiniBitmap() == mini);
    EXPECT_TRUE(model.BmpPicture() == mini);
    EXPECT_EQ(model.BmpSizeText(), "32454 bytes");
}

// Each conversion against libjpeg called directly with the settings asked for; its figures against
// the JPEG decoded again, measured by the core.
TEST(FormModel, AConversionShowsTheJpegItsSizeItsShareAndItsFigures) {
    FormModel model;
    Capture(model, NoisePicture(640, 480, 6));
    const Bitmap mini = *model.MiniBitmap();
    const struct {
        int quality;
        bool grayscale, progressive;
        int encoded_at;
    } cases[] = {{80, false, false, 80},
                 {10, true, false, 10},
                 {100, false, true, 100},
                 {0, false, false, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quality);
        model.SetJpegQuality(c.quality);
        model.Convert(c.grayscale, c.progressive);
        const std::vector<std::uint8_t> expected =
            EncodeDirectly(mini, c.encoded_at, c.grayscale, c.progressive);
        ASSERT_TRUE(model.JpegImage() && model.JpegImage()->Data());
        EXPECT_EQ(*model.JpegImage()->Data(), expected);
        EXPECT_EQ(model.JpgSize(), int(expected.size()));
        EXPECT_EQ(model.JpgSizeText(), std::to_string(expected.size()) + " bytes");
        const int percent = int(expected.size() * 100 / kBmpBytes);
        EXPECT_EQ(model.JpgBar(), percent);
        const Bitmap decoded = DecodeJpeg(expected.data(), expected.size());
        EXPECT_TRUE(model.JpgPicture() == decoded);
        const QualityFigures figures = MeasureQuality(mini, decoded);
        EXPECT_EQ(model.Figures(), ConversionFiguresText(int(expected.size()), percent,
                                                         figures.psnr_db, figures.ssim));
        EXPECT_EQ(model.ComparisonText(), model.Figures());
        EXPECT_TRUE(FileNames(model.TempFolder().Path()).empty());
        EXPECT_EQ(model.QualityText(), std::to_string(c.quality) + "%");
    }
    EXPECT_TRUE(*model.MiniBitmap() == mini); // the BMP side stays as it was
    EXPECT_TRUE(model.BmpPicture() == mini);

    // The same settings again: the same bytes.
    const std::vector<std::uint8_t> last = *model.JpegImage()->Data();
    model.Convert(false, false);
    EXPECT_EQ(*model.JpegImage()->Data(), last);
}

// A 4 x 3 miniature takes 90 bytes as a BMP: far less than any JPEG of it.
TEST(FormModel, AJpegLargerThanTheBmpFillsTheBar) {
    FormModel model;
    model.PageToDraw(40, 30) = NoisePicture(40, 30, 7);
    model.PageDrawn(4, 3);
    EXPECT_EQ(model.BmpSize(), 54 + 3 * 12);
    model.Convert(false, false);
    EXPECT_GT(model.JpgSize(), 90);
    EXPECT_EQ(model.JpgBar(), 100);
    EXPECT_EQ(model.Figures().rfind(std::to_string(model.JpgSize()) + " bytes, " +
                                        std::to_string(model.JpgSize() * 100 / 90) + "% of the BMP",
                                    0),
              0u)
        << model.Figures();
}

TEST(FormModel, NothingIsConvertedWithoutADrawnMiniature) {
    FormModel model;
    EXPECT_THROW(
        try { model.Convert(false, false); } catch (const std::exception& error) {
            EXPECT_STREQ(error.what(), "Cannot assign a nil to a TJPEGImage");
            throw;
        },
        std::exception);
    EXPECT_FALSE(model.JpegImage());
    model.PageToDraw(640, 480); // the pane had nothing to draw
    EXPECT_THROW(
        try { model.Convert(false, false); } catch (const std::exception& error) {
            EXPECT_EQ(std::string(error.what()).rfind("There is no screenshot to convert yet.", 0),
                      0u);
            throw;
        },
        std::exception);
    EXPECT_FALSE(model.JpegImage());
    EXPECT_EQ(model.JpgSize(), 0);
    EXPECT_EQ(model.JpgSizeText(), "");
    EXPECT_TRUE(model.JpgPicture().Empty());
    EXPECT_TRUE(FileNames(model.TempFolder().Path()).empty());
}

// The temporary file lives in a folder of the model's own, made for its user only and gone with it;
// the working folder plays no part.
TEST(FormModel, TheTemporaryFileLivesInAFolderOfItsOwn) {
    InFolder in;
    std::string private_folder;
    {
        FormModel model;
        private_folder = model.TempFolder().Path();
        ASSERT_FALSE(private_folder.empty());
        struct stat info {};
        ASSERT_EQ(lstat(private_folder.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 07777, 0700u);
        Capture(model, NoisePicture(640, 480, 8));
        const std::string temp_file = model.TempFolder().FilePath("_TMPIMG.JPG");

        // A user's own file of that name in the working folder stays as it was.
        test::WriteText("_TMPIMG.JPG", "the user's own");
        model.Convert(false, false);
        EXPECT_EQ(test::ReadText("_TMPIMG.JPG"), "the user's own");
        EXPECT_EQ(FileNames(in.folder.Path()), std::vector<std::string>{"_TMPIMG.JPG"});
        EXPECT_EQ(model.JpgSize(), int(model.JpegImage()->Data()->size()));

        // An old temporary file is replaced and removed; a link in its place is removed, never
        // written through.
        TempDir elsewhere;
        test::WriteText(elsewhere / "precious.txt", "keep me");
        const std::vector<std::function<void()>> left_behind = {
            [&] { test::WriteText(temp_file, "left over from a failed run"); },
            [&] { fs::create_symlink(elsewhere / "precious.txt", temp_file); },
            [&] { fs::create_symlink(elsewhere / "nowhere.txt", temp_file); },
        };
        for (const auto& leave : left_behind) {
            leave();
            model.Convert(false, false);
            EXPECT_EQ(model.JpgSize(), int(model.JpegImage()->Data()->size()));
            EXPECT_TRUE(FileNames(private_folder).empty());
        }
        EXPECT_EQ(test::ReadText(elsewhere / "precious.txt"), "keep me");
        EXPECT_FALSE(fs::exists(elsewhere / "nowhere.txt"));

        // A working folder that is gone does not matter either.
        {
            TempDir doomed;
            fs::current_path(doomed.Path());
            fs::remove(doomed.Path());
            model.SetJpegQuality(20);
            model.Convert(false, false);
            EXPECT_EQ(model.JpgSize(), int(model.JpegImage()->Data()->size()));
            EXPECT_EQ(model.JpgSizeText(), std::to_string(model.JpgSize()) + " bytes");
            fs::current_path(in.folder.Path());
        }
    }
    EXPECT_FALSE(fs::exists(private_folder));
}

TEST(FormModel, AReadOnlyWorkingFolderDoesNotMatter) {
    InFolder in;
    FormModel model;
    Capture(model, NoisePicture(640, 480, 16));
    test::ReadOnlyMount read_only(in.folder.Path());
    if (!read_only.Error().empty())
        GTEST_SKIP() << "cannot make a read-only folder to test with: " << read_only.Error();
    fs::current_path(in.folder.Path()); // into the read-only mount over it
    ASSERT_NE(access(".", W_OK), 0);
    EXPECT_EQ(errno, EROFS);
    model.Convert(false, false);
    EXPECT_EQ(model.JpgSize(), int(model.JpegImage()->Data()->size()));
    EXPECT_EQ(model.JpgPicture().Width(), 120);
    fs::current_path(model.TempFolder().Path()); // out of the mount before it goes
}

// The folder went (as a cleaner of temporary folders might take it): the conversion fails naming
// the file, and keeps the JPEG image for a later save; what it shows stays as it was.
TEST(FormModel, ATemporaryFileThatCannotBeMadeFailsTheConversionAndKeepsTheImage) {
    FormModel model;
    Capture(model, NoisePicture(640, 480, 9));
    const std::string temp_file = model.TempFolder().Path() + "/_TMPIMG.JPG";
    fs::remove_all(model.TempFolder().Path());
    try {
        model.Convert(false, false);
        ADD_FAILURE() << "converted without its folder";
    } catch (const FileError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Cannot create file \"" + temp_file + "\". No such file or directory");
    }
    ASSERT_TRUE(model.JpegImage());
    EXPECT_TRUE(model.JpegImage()->Picture() == *model.MiniBitmap());
    EXPECT_EQ(model.JpgSizeText(), "");
    EXPECT_TRUE(model.JpgPicture().Empty());
    EXPECT_EQ(model.Figures(), "");
}

// A new capture keeps the JPEG side as the last conversion left it, but its figures go: they are
// not of the miniature shown now.
TEST(FormModel, ACaptureKeepsTheJpegSideButNotItsFigures) {
    FormModel model;
    Capture(model, NoisePicture(640, 480, 10));
    model.Convert(false, false);
    const Bitmap preview = model.JpgPicture();
    const int size = model.JpgSize(), bar = model.JpgBar();
    const std::string text = model.JpgSizeText();
    Capture(model, NoisePicture(640, 480, 11));
    EXPECT_TRUE(model.JpgPicture() == preview);
    EXPECT_EQ(model.JpgSize(), size);
    EXPECT_EQ(model.JpgBar(), bar);
    EXPECT_EQ(model.JpgSizeText(), text);
    EXPECT_EQ(model.Figures(), "");
    EXPECT_EQ(model.ComparisonText(), "No JPEG of this screenshot yet");
}

// The name decides: ".bmp" as the file's extension, in any case, gets the BMP; any other name the
// last conversion encoded again at the quality set now, with the settings it was converted with.
// Saving changes nothing shown, and the conversion stays the one its figures are of.
TEST(FormModel, SaveWritesTheBmpOrTheLastConversionAtTheQualitySetNow) {
    TempDir folder;
    FormModel model;
    Capture(model, NoisePicture(640, 480, 12));
    EXPECT_EQ(model.Save(folder / "early.jpg"), "Please convert the image to JPEG first!");
    EXPECT_FALSE(fs::exists(folder / "early.jpg"));

    model.Convert(true, false);
    const std::vector<std::uint8_t> converted = *model.JpegImage()->Data();
    const std::string figures = model.Figures();
    model.SetJpegQuality(35);
    const Bitmap mini = *model.MiniBitmap();
    const std::vector<std::uint8_t> bmp = EncodeBmp(mini);
    const std::vector<std::uint8_t> jpeg35 = EncodeDirectly(mini, 35, true, false);
    fs::create_directories(folder / "my.bmp.files");
    test::WriteText(folder / "old.bmp", "old");
    const struct {
        std::string name;
        bool as_bmp;
    } cases[] = {{folder / "page.bmp", true},
                 {folder / "page.BMP", true},
                 {folder / "old.bmp", true},
                 {folder / "page.jpg", false},
                 {folder / "my.bmp.files/page.jpg", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(model.Save(c.name),
                  "Screenshot saved to : " + c.name + (c.as_bmp ? "" : " (35%)"));
        EXPECT_EQ(ReadBytes(c.name), c.as_bmp ? bmp : jpeg35) << c.name;
    }
    EXPECT_EQ(bmp.size(), std::size_t(kBmpBytes));
    EXPECT_EQ(*model.JpegImage()->Data(), converted);
    EXPECT_EQ(model.JpegImage()->Quality(), 80);
    EXPECT_EQ(model.Figures(), figures);
    EXPECT_EQ(model.JpgSize(), int(converted.size()));

    // After a new capture the BMP is the new miniature, the JPEG still the last conversion's.
    Capture(model, NoisePicture(640, 480, 13));
    model.Save(folder / "new.bmp");
    model.Save(folder / "last.jpg");
    EXPECT_EQ(ReadBytes(folder / "new.bmp"), EncodeBmp(*model.MiniBitmap()));
    EXPECT_EQ(ReadBytes(folder / "last.jpg"), jpeg35);
}

// What is being measured for the comparison: the curve of the miniature shown with the settings
// ticked, asked for again only when one of them changes, and taken only when it is that one.
TEST(FormModel, TheCurveIsOfTheMiniatureAndTheSettingsNow) {
    using Step = FormModel::CurveStep;
    FormModel model;
    EXPECT_EQ(model.WantCurve(false, false), Step::Cancel);
    EXPECT_EQ(model.CurveNote(), "No screenshot yet");
    EXPECT_EQ(model.WantCurve(false, false), Step::Keep);
    EXPECT_FALSE(model.QualityReaching(0.5).quality);

    Capture(model, NoisePicture(640, 480, 14));
    const Bitmap mini = *model.MiniBitmap();
    EXPECT_EQ(model.WantCurve(false, false), Step::Measure);
    EXPECT_EQ(model.CurveNote(), "Measuring every quality…");
    EXPECT_EQ(model.WantCurve(false, false), Step::Keep);
    // A curve of other settings, or of another miniature, is not the one wanted.
    model.CurveMeasured(std::make_shared<QualityCurve>(mini, true, false));
    model.CurveMeasured(std::make_shared<QualityCurve>(NoisePicture(120, 90, 1), false, false));
    EXPECT_FALSE(model.Curve());
    auto curve = std::make_shared<QualityCurve>(mini, false, false);
    curve->MeasureAll();
    model.CurveMeasured(curve);
    EXPECT_EQ(model.Curve(), curve);
    EXPECT_EQ(model.CurveNote(), "");

    // Targets, against the curve's own points.
    const QualityCurve::Points points = curve->AllPoints();
    for (const double ssim : {0.5, 0.8, 0.9}) {
        int lowest = 0;
        while (lowest <= 100 && points.ssim[lowest] < ssim)
            ++lowest;
        ASSERT_LE(lowest, 100);
        EXPECT_EQ(model.QualityReaching(ssim).quality, lowest) << ssim;
    }
    const std::size_t budget = points.bytes[40];
    int highest = 100;
    while (points.bytes[highest] > budget)
        --highest;
    EXPECT_EQ(model.QualityWithin(budget).quality, highest);
    const FormModel::Choice none = model.QualityWithin(10);
    EXPECT_FALSE(none.quality);
    EXPECT_EQ(none.none_meets, "No quality fits in 10 bytes (quality 0 takes " +
                                   std::to_string(points.bytes[0]) + ")");
    EXPECT_EQ(model.QualityReaching(1.0).none_meets.rfind("No quality reaches SSIM 1.0000", 0), 0u);

    // A setting changes: measured anew. A curve that cannot be measured says why.
    EXPECT_EQ(model.WantCurve(true, false), Step::Measure);
    EXPECT_FALSE(model.Curve());
    model.CurveFailed("Out of memory");
    EXPECT_EQ(model.CurveNote(), "No size and SSIM by quality: Out of memory.");
    EXPECT_FALSE(model.QualityWithin(100000).quality);
    // A new capture of another page: measured anew.
    Capture(model, NoisePicture(640, 480, 15));
    EXPECT_EQ(model.WantCurve(true, false), Step::Measure);
}

} // namespace
} // namespace snapvane
