// The main window's model driven as the window drives it, with no display: capture, conversion,
// comparison and save, and what each leaves for the window to show.
#include "files/file_writer.h"
#include "form/form_model.h"
#include "image/bmp_file.h"
#include "image/format_choice.h"
#include "image/jpeg_codec.h"
#include "image/quality.h"
#include "rules/texts.h"
#include "tests/support/scoped_mount.h"
#include "tests/support/temp_folder.h"
#include "tests/unit/direct_jpeg.h"
#include "tests/unit/format_tools.h"
#include "tests/unit/noise_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

#include <fcntl.h>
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
        model.SetGrayscale(c.grayscale);
        model.SetProgressive(c.progressive);
        model.Convert();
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
    model.Convert();
    EXPECT_EQ(*model.JpegImage()->Data(), last);
}

// A 4 x 3 miniature takes 90 bytes as a BMP: far less than any JPEG of it.
TEST(FormModel, AJpegLargerThanTheBmpFillsTheBar) {
    FormModel model;
    model.PageToDraw(40, 30) = NoisePicture(40, 30, 7);
    model.PageDrawn(4, 3);
    EXPECT_EQ(model.BmpSize(), 54 + 3 * 12);
    model.Convert();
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
        try { model.Convert(); } catch (const std::exception& error) {
            EXPECT_STREQ(error.what(), "Cannot assign a nil to a TJPEGImage");
            throw;
        },
        std::exception);
    EXPECT_FALSE(model.JpegImage());
    model.PageToDraw(640, 480); // the pane had nothing to draw
    EXPECT_THROW(
        try { model.Convert(); } catch (const std::exception& error) {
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
        model.Convert();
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
            model.Convert();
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
            model.Convert();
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
    model.Convert();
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
        model.Convert();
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
    model.Convert();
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

    model.SetGrayscale(true);
    model.Convert();
    model.SetGrayscale(false); // the save keeps the settings of its conversion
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

    // Onto a special file (a FIFO here, read once the save is over), the file is written into as
    // it is: it stays what it was.
    const std::string fifo = folder / "pipe.bmp";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(model.Save(fifo), "Screenshot saved to : " + fifo);
    std::vector<std::uint8_t> read(bmp.size() + 1);
    EXPECT_EQ(::read(reader, read.data(), read.size()), ssize_t(bmp.size()));
    read.resize(bmp.size());
    EXPECT_EQ(read, bmp);
    ::close(reader);
    EXPECT_TRUE(fs::is_fifo(fifo));

    // After a new capture the BMP is the new miniature, the JPEG still the last conversion's.
    Capture(model, NoisePicture(640, 480, 13));
    model.Save(folder / "new.bmp");
    model.Save(folder / "last.jpg");
    EXPECT_EQ(ReadBytes(folder / "new.bmp"), EncodeBmp(*model.MiniBitmap()));
    EXPECT_EQ(ReadBytes(folder / "last.jpg"), jpeg35);
}

// What is measured for the comparison: the curve of the miniature shown in each compared format
// (the JPEG with the settings of now, then WebP and AVIF as the core's own choice of formats makes
// them), asked for again only when one of them changes, taken only when it is one of those, and
// each shown as it comes.
TEST(FormModel, TheCurvesAreOfTheMiniatureInEachFormatWithTheSettingsNow) {
    using Step = FormModel::CurveStep;
    FormModel model;
    EXPECT_EQ(model.WantCurves(), Step::Cancel);
    EXPECT_EQ(model.CurveNote(), "No screenshot yet");
    EXPECT_EQ(model.WantCurves(), Step::Keep);

    Capture(model, NoisePicture(640, 480, 14));
    const Bitmap mini = *model.MiniBitmap();
    auto expect_formats = [&](bool grayscale, bool progressive) {
        const std::vector<PictureFormat> formats = model.ComparedFormats();
        ASSERT_EQ(formats.size(), 3u);
        EXPECT_EQ(formats[0].codec, Codec::kJpeg);
        EXPECT_EQ(formats[0].grayscale, grayscale);
        EXPECT_EQ(formats[0].progressive, progressive);
        EXPECT_FALSE(formats[0].optimize_coding); // the JPEG the arrow makes
        for (const PictureFormat& format : AutoFormats(grayscale, 120, 90))
            if (format.codec != Codec::kJpeg) {
                EXPECT_TRUE(format == formats[format.codec == Codec::kWebp ? 1 : 2]);
            }
    };
    expect_formats(false, false);
    EXPECT_EQ(model.WantCurves(), Step::Measure);
    EXPECT_EQ(model.CurveNote(), "Measuring every quality…");
    EXPECT_EQ(model.WantCurves(), Step::Keep);
    model.SetJpegQuality(20); // the curves hold every quality
    model.SetBytesTarget(100);
    EXPECT_EQ(model.WantCurves(), Step::Keep);

    // A curve of another format, or of another miniature, is not one wanted.
    const std::vector<PictureFormat> formats = model.ComparedFormats();
    PictureFormat grey_jpeg = formats[0];
    grey_jpeg.grayscale = true;
    model.CurveMeasured(std::make_shared<QualityCurve>(mini, grey_jpeg));
    model.CurveMeasured(std::make_shared<QualityCurve>(NoisePicture(120, 90, 1), formats[1]));
    for (const auto& curve : model.Curves())
        EXPECT_FALSE(curve);
    // The curves come one by one; the note says what is still missing, and why one failed.
    const auto jpeg = std::make_shared<QualityCurve>(mini, formats[0]);
    const auto avif = std::make_shared<QualityCurve>(mini, formats[2]);
    model.CurveMeasured(jpeg);
    EXPECT_EQ(model.JpegCurve(), jpeg);
    EXPECT_EQ(model.CurveNote(), "Measuring WebP and AVIF…");
    model.CurveMeasured(avif);
    EXPECT_EQ(model.Curves()[2], avif);
    EXPECT_EQ(model.CurveNote(), "Measuring WebP…");
    model.CurveFailed(formats[1], "Out of memory");
    EXPECT_EQ(model.CurveNote(), "No size and SSIM by quality: WebP: Out of memory.");
    EXPECT_FALSE(model.Curves()[1]);

    // A setting changes: every format measured anew, as the setting makes it.
    model.SetGrayscale(true);
    EXPECT_EQ(model.WantCurves(), Step::Measure);
    expect_formats(true, false);
    model.SetProgressive(true);
    EXPECT_EQ(model.WantCurves(), Step::Measure);
    expect_formats(true, true);
    for (const auto& curve : model.Curves())
        EXPECT_FALSE(curve);
    // A new capture of another page: measured anew.
    Capture(model, NoisePicture(640, 480, 15));
    EXPECT_EQ(model.WantCurves(), Step::Measure);
}

// Find Quality and Fit Size: each format's exact quality for the target as the core's own search
// finds it on curves of its own, with its bytes and SSIM, and the best format as the core picks it;
// the JPEG's quality is set and converted at once (against libjpeg called directly). A format
// whose curve comes later answers when it comes; a target no quality meets is said, and the JPEG
// stays as it was.
TEST(FormModel, EachFormatAnswersATargetAndTheJpegsAnswerIsConverted) {
    FormModel model;
    Capture(model, NoisePicture(640, 480, 17));
    const Bitmap mini = *model.MiniBitmap();
    model.FindQuality(); // without a curve: nothing
    model.FitSize();
    EXPECT_FALSE(model.JpegImage());
    EXPECT_EQ(model.AnswersText(), "");

    model.WantCurves();
    const std::vector<PictureFormat> formats = model.ComparedFormats();
    const char* names[] = {"JPEG", "WebP", "AVIF"};
    std::vector<std::shared_ptr<QualityCurve>> handed;
    std::vector<QualityCurve> own;
    for (const PictureFormat& format : formats) {
        handed.push_back(std::make_shared<QualityCurve>(mini, format));
        own.emplace_back(mini, format);
    }
    auto answer = [&](std::size_t i, const QualityTarget& target) {
        const std::optional<int> quality = ExactQuality(own[i], target);
        if (quality)
            return FormatAnswerText(names[i], *quality, own[i].Bytes(*quality),
                                    own[i].Figures(*quality).ssim);
        const int best = own[i].BestSsimQuality();
        return std::string(names[i]) + ": " +
               (target.ssim
                    ? NoQualityReachesText(*target.ssim, own[i].Figures(best).ssim, best)
                    : NoQualityFitsText(*target.bytes, own[i].Bytes(QualityCurve::kLowest)));
    };
    auto converted_at = [&](int quality) {
        EXPECT_EQ(model.JpegQuality(), quality);
        ASSERT_TRUE(model.JpegImage() && model.JpegImage()->Data());
        EXPECT_EQ(*model.JpegImage()->Data(), EncodeDirectly(mini, quality, false, false));
    };

    // The JPEG's curve alone: it answers and converts; the others are still measured.
    model.CurveMeasured(handed[0]);
    model.SetSsimTarget(0.9);
    model.FindQuality();
    converted_at(*ExactQuality(own[0], {0.9, std::nullopt}));
    EXPECT_EQ(model.AnswersText(), "SSIM at least 0.9000: " + answer(0, {0.9, std::nullopt}) +
                                       "; WebP still measuring; AVIF still measuring.");
    model.CurveMeasured(handed[1]);
    model.CurveMeasured(handed[2]);
    EXPECT_EQ(model.AnswersText(),
              "SSIM at least 0.9000: " + answer(0, {0.9, std::nullopt}) + "; " +
                  answer(1, {0.9, std::nullopt}) + "; " + answer(2, {0.9, std::nullopt}) +
                  ". Smallest: " + names[PickFormat(own, {0.9, std::nullopt})->curve] + ".");

    const struct {
        QualityTarget target;
        std::string begins;
    } cases[] = {{{0.5, std::nullopt}, "SSIM at least 0.5000: "},
                 {{0.95, std::nullopt}, "SSIM at least 0.9500: "},
                 {{std::nullopt, own[0].Bytes(40)}, "At most " + SizeText(own[0].Bytes(40)) + ": "},
                 {{std::nullopt, 900}, "At most 900 bytes: "}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.begins);
        if (c.target.ssim) {
            model.SetSsimTarget(*c.target.ssim);
            model.FindQuality();
        } else {
            model.SetBytesTarget(*c.target.bytes);
            model.FitSize();
        }
        const std::optional<int> jpeg = ExactQuality(own[0], c.target);
        ASSERT_TRUE(jpeg);
        converted_at(*jpeg);
        const std::optional<FormatPick> best = PickFormat(own, c.target);
        ASSERT_TRUE(best);
        EXPECT_EQ(model.AnswersText(), c.begins + answer(0, c.target) + "; " + answer(1, c.target) +
                                           "; " + answer(2, c.target) +
                                           (c.target.ssim ? ". Smallest: " : ". Closest: ") +
                                           names[best->curve] + ".");
    }

    // Targets no quality meets: the line says so for each format, and the JPEG stays.
    const std::vector<std::uint8_t> last = *model.JpegImage()->Data();
    const int quality = model.JpegQuality();
    model.SetBytesTarget(10);
    model.FitSize();
    model.SetBytesTarget(20); // the line is of the target searched for
    std::string expected = "At most 10 bytes";
    for (std::size_t i = 0; i < 3; ++i)
        expected += std::string(i ? "; " : ": ") + names[i] + ": " +
                    NoQualityFitsText(10, own[i].Bytes(QualityCurve::kLowest));
    EXPECT_EQ(model.AnswersText(), expected + ".");
    model.SetSsimTarget(1.0);
    model.FindQuality();
    const int best = own[0].BestSsimQuality();
    EXPECT_EQ(
        model.AnswersText().rfind("SSIM at least 1.0000: JPEG: " +
                                      NoQualityReachesText(1.0, own[0].Figures(best).ssim, best),
                                  0),
        0u)
        << model.AnswersText();
    EXPECT_EQ(model.JpegQuality(), quality);
    EXPECT_EQ(*model.JpegImage()->Data(), last);
    // A quality clicked on the plot is converted; the search's line stays until the curves go.
    model.ChooseQuality(7);
    converted_at(7);
    EXPECT_NE(model.AnswersText(), "");
    model.SetGrayscale(true);
    model.WantCurves();
    EXPECT_EQ(model.AnswersText(), "");
}

// A name ending in .webp or .avif, in any case, gets the miniature shown in that format as the
// comparison measures it, at the quality set now, in grey when grayscale is set; no conversion is
// needed first. The WebP's bytes are cwebp's; each file decodes with its format's own tool to the
// miniature's size, close to it.
TEST(FormModel, SaveWritesWebpAndAvifOfTheMiniatureAtTheQualitySetNow) {
    TempDir folder;
    FormModel model;
    // Diagonal bands of strong colours, 40 pixels wide: colour that a lossy file keeps.
    Bitmap page(640, 480);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const int square = x / 40 + y / 40;
            page.SetPixel(x, y, square % 3 == 0 ? 230 : 20, square % 3 == 1 ? 200 : 30,
                          square % 3 == 2 ? 210 : 40);
        }
    Capture(model, page);
    model.SetJpegQuality(35);
    const Bitmap mini = *model.MiniBitmap();
    test::WritePpm(folder / "mini.ppm", mini);
    const int webp_method = model.ComparedFormats()[1].webp_method;
    const struct {
        std::string name;
        bool grey;
    } cases[] = {
        {"page.webp", false}, {"page.AVIF", false}, {"grey.WebP", true}, {"grey.avif", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model.SetGrayscale(c.grey);
        const std::string path = folder / c.name;
        EXPECT_EQ(model.Save(path), "Screenshot saved to : " + path + " (35%)");
        const bool webp =
            c.name.find("ebP") != std::string::npos || c.name.find("ebp") != std::string::npos;
        const std::string decoded = folder / (webp ? "decoded.ppm" : "decoded.png");
        ASSERT_TRUE(
            test::RunTool(webp ? "dwebp -quiet '" + path + "' -ppm -o '" + decoded + "'"
                               : "avifdec --depth 8 '" + path + "' '" + decoded + "' > /dev/null"));
        const Bitmap picture = webp ? test::ReadPnm(decoded) : test::ReadPng(decoded);
        ASSERT_EQ(picture.Width(), 120);
        ASSERT_EQ(picture.Height(), 90);
        EXPECT_GT(MeasureQuality(mini, picture).ssim, 0.8);
        int spread = 0;
        for (int y = 0; y < 90; ++y)
            for (int x = 0; x < 120; ++x) {
                const std::uint8_t* p = picture.Pixel(x, y);
                spread =
                    std::max(spread, std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}));
            }
        if (c.grey) {
            EXPECT_LE(spread, 1);
        } // libwebp rounds one channel of its flat chroma
        else
            EXPECT_GT(spread, 20);
        if (webp && !c.grey) {
            ASSERT_TRUE(test::RunTool("cwebp -quiet -q 35 -m " + std::to_string(webp_method) +
                                      " '" + (folder / "mini.ppm") + "' -o '" +
                                      (folder / "cwebp.webp") + "'"));
            EXPECT_EQ(ReadBytes(path), ReadBytes(folder / "cwebp.webp"));
        }
    }
    EXPECT_FALSE(model.JpegImage());
}

// Both windows follow the model through its signal: every operation that changes what it holds
// tells them, a failed one too, and a setting set to what it already is tells nobody (a control
// set from the model hands the same value back to it).
TEST(FormModel, ObserversHearOfEveryChangeAndOnlyOfChanges) {
    FormModel model;
    int heard = 0;
    std::string quality_heard;
    model.SignalChanged().connect([&] {
        ++heard;
        quality_heard = model.QualityText();
    });
    const struct {
        const char* what;
        std::function<void()> change;
        int heard;
    } cases[] = {
        {"a quality", [&] { model.SetJpegQuality(35); }, 1},
        {"the same quality", [&] { model.SetJpegQuality(35); }, 0},
        {"a quality beyond 100, twice",
         [&] { model.SetJpegQuality(140), model.SetJpegQuality(100); }, 1},
        {"grayscale", [&] { model.SetGrayscale(true); }, 1},
        {"grayscale again", [&] { model.SetGrayscale(true); }, 0},
        {"progressive", [&] { model.SetProgressive(true); }, 1},
        {"a conversion that fails", [&] { EXPECT_ANY_THROW(model.Convert()); }, 1},
        {"a capture", [&] { Capture(model, NoisePicture(640, 480, 18)); }, 1},
        {"a page to draw", [&] { model.PageToDraw(640, 480); }, 0},
        {"a conversion", [&] { model.Convert(); }, 1},
        {"a save", [&] { EXPECT_ANY_THROW(model.Save("/nowhere/at/all.jpg")); }, 0},
        {"the difference shown", [&] { model.SetShowDifference(true); }, 1},
        {"the difference again", [&] { model.SetShowDifference(true); }, 0},
        {"an SSIM target", [&] { model.SetSsimTarget(0.9); }, 1},
        {"a bytes target", [&] { model.SetBytesTarget(1200); }, 1},
        {"a quality chosen", [&] { model.ChooseQuality(64); }, 1},
        {"a target without a curve", [&] { model.FindQuality(); }, 0},
    };
    for (const auto& c : cases) {
        heard = 0;
        c.change();
        EXPECT_EQ(heard, c.heard) << c.what;
    }
    EXPECT_EQ(quality_heard, "64%"); // what is heard is the model after the change
}

// The comparison's right-hand picture: the JPEG or, with the difference shown, each channel's
// distance from the BMP four times over, clipped at 255 (found here pixel by pixel).
TEST(FormModel, TheComparisonShowsTheJpegOrItsDifferenceFromTheBmp) {
    FormModel model;
    EXPECT_EQ(model.BmpCaption(), "BMP");
    EXPECT_EQ(model.ComparedCaption(), "JPEG");
    Capture(model, NoisePicture(120, 90, 19)); // noise the JPEG cannot follow
    model.SetJpegQuality(5);
    model.Convert();
    EXPECT_EQ(model.BmpCaption(), "BMP: 32454 bytes");
    EXPECT_EQ(model.ComparedCaption(), "JPEG: " + std::to_string(model.JpgSize()) + " bytes");
    EXPECT_TRUE(model.ComparedPicture() == model.JpgPicture());

    model.SetShowDifference(true);
    EXPECT_EQ(model.ComparedCaption(), "Difference × 4");
    const Bitmap difference = model.ComparedPicture();
    const Bitmap &bmp = model.BmpPicture(), &jpeg = model.JpgPicture();
    ASSERT_EQ(difference.Width(), 120);
    ASSERT_EQ(difference.Height(), 90);
    bool clipped = false;
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 120; ++x)
            for (int c = 0; c < 3; ++c) {
                const int d = 4 * std::abs(bmp.Pixel(x, y)[c] - jpeg.Pixel(x, y)[c]);
                clipped |= d > 255;
                ASSERT_EQ(difference.Pixel(x, y)[c], std::min(d, 255)) << x << ", " << y;
            }
    EXPECT_TRUE(clipped);
    // Before any conversion there is nothing to compare the BMP with.
    FormModel fresh;
    Capture(fresh, NoisePicture(640, 480, 19));
    fresh.SetShowDifference(true);
    EXPECT_TRUE(fresh.ComparedPicture().Empty());
}

} // namespace
} // namespace snapvane
