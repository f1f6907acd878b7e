#include "files/thumbnail_files.h"
#include "image/area_reduce.h"
#include "image/bmp_file.h"
#include "image/thumbnail.h"
#include "tests/support/temp_folder.h"
#include "tests/unit/format_tools.h"
#include "tests/unit/noise_picture.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace snapvane {
namespace {

using test::NoisePicture;
using test::ReadBytes;
using test::TempDir;

// The start-of-frame marker of a JPEG stream (0xC0 baseline, 0xC2 progressive) and the number of
// components it declares, read from the stream's own markers.
struct Frame {
    int marker = 0;
    int components = 0;
};
Frame FrameOf(const std::vector<std::uint8_t>& jpeg) {
    for (std::size_t i = 2; i + 9 < jpeg.size();) {
        if (jpeg[i] != 0xFF) return {};
        const int marker = jpeg[i + 1];
        if (marker == 0xC0 || marker == 0xC2) return {marker, jpeg[i + 9]};
        i += 2 + (jpeg[i + 2] << 8 | jpeg[i + 3]);
    }
    return {};
}

// The window makes its thumbnail in steps: Capture reduces the page, the arrow converts at the
// settings shown then, and Save writes the BMP and the JPEG at the quality shown then. The batch
// makes it at once and writes both files. The files are the same bytes.
TEST(Thumbnail, TheBatchWritesTheBytesTheWindowSaves) {
    const Bitmap page = NoisePicture(640, 480, 7);
    Bitmap miniature(120, 90);
    AreaReduce(page, miniature);
    const struct {
        JpegSettings settings;
        int frame_marker, components;
    } cases[] = {
        {{80, false, false}, 0xC0, 3},
        {{35, true, false}, 0xC0, 1},
        {{5, false, true}, 0xC2, 3},
        {{100, true, true}, 0xC2, 1},
    };
    TempDir folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings.quality);
        Thumbnail window;
        window.Reduce(page, 120, 90);
        window.SetQuality(c.settings.quality);
        window.SetGrayscale(c.settings.grayscale);
        window.SetProgressive(c.settings.progressive);
        window.Convert();
        const std::vector<std::uint8_t> saved_bmp = window.Bmp();
        const std::vector<std::uint8_t> saved_jpeg = window.JpegAtQuality(c.settings.quality);

        const Encoding encoding{{Codec::kJpeg, c.settings.grayscale, c.settings.progressive},
                                c.settings.quality};
        WriteThumbnail(MakeThumbnail(page, 120, 90, encoding), folder / "page.bmp",
                       folder / "page.jpg");
        EXPECT_EQ(ReadBytes(folder / "page.bmp"), saved_bmp);
        EXPECT_EQ(ReadBytes(folder / "page.jpg"), saved_jpeg);
        // With a target the batch picks the encoding for the miniature; picked, it is the same.
        Encoding other = encoding;
        other.quality = 50;
        const Thumbnail picked = MakeThumbnail(page, 120, 90, other, [&](const Bitmap& mini) {
            EXPECT_TRUE(mini == miniature);
            return encoding;
        });
        EXPECT_EQ(picked.Encoded(), saved_jpeg);

        // And they are what the settings ask for, read from the files themselves.
        EXPECT_EQ(saved_bmp, EncodeBmp(miniature));
        EXPECT_EQ(saved_jpeg, EncodeJpeg(miniature, c.settings));
        const Frame frame = FrameOf(saved_jpeg);
        EXPECT_EQ(frame.marker, c.frame_marker);
        EXPECT_EQ(frame.components, c.components);
    }
}

// What the window sees between its commands: a new capture keeps the last conversion for Save but
// drops its figures; a later quality changes only the JPEG saved, not its other settings, and a
// save leaves the conversion as it was: its bytes are still those its figures measure.
TEST(Thumbnail, TheLastConversionOutlivesANewCaptureButNotItsFigures) {
    Thumbnail thumbnail;
    EXPECT_FALSE(thumbnail.JpegImage());
    EXPECT_TRUE(thumbnail.JpegAtQuality(50).empty());
    const Bitmap first_page = NoisePicture(64, 48, 1);
    thumbnail.Reduce(first_page, 16, 12);
    thumbnail.SetGrayscale(true);
    thumbnail.SetQuality(40);
    const std::vector<std::uint8_t> jpeg = thumbnail.Convert();
    ASSERT_TRUE(thumbnail.Measured());
    const Bitmap decoded = DecodeJpeg(jpeg.data(), jpeg.size());
    const QualityFigures expected = MeasureQuality(thumbnail.MiniBitmap(), decoded);
    EXPECT_EQ(thumbnail.Figures().psnr_db, expected.psnr_db);
    EXPECT_EQ(thumbnail.Figures().ssim, expected.ssim);
    EXPECT_TRUE(thumbnail.Decoded() == decoded);
    const Bitmap first_miniature = thumbnail.MiniBitmap();
    EXPECT_EQ(thumbnail.JpegAtQuality(90), EncodeJpeg(first_miniature, {90, true, false}));
    EXPECT_EQ(thumbnail.Encoded(), jpeg);
    EXPECT_EQ(thumbnail.JpegImage()->Quality(), 40);
    EXPECT_TRUE(thumbnail.Measured());

    thumbnail.Reduce(NoisePicture(64, 48, 2), 16, 12);
    EXPECT_FALSE(thumbnail.Measured());
    EXPECT_EQ(thumbnail.Encoded(), jpeg);
    thumbnail.SetGrayscale(false);
    EXPECT_EQ(thumbnail.JpegAtQuality(30), EncodeJpeg(first_miniature, {30, true, false}));
    EXPECT_EQ(thumbnail.Encoded(), jpeg);
}

// Every format takes the same way: the file written is the one the thumbnail measured, the
// format's own tool decodes it to the picture the figures are of, and the JPEG image is there only
// after a JPEG conversion.
TEST(Thumbnail, EveryFormatTakesTheSameWay) {
    const Bitmap page = NoisePicture(640, 480, 3);
    TempDir folder;
    const struct {
        Codec codec;
        const char* tool; // %1 the file, %2 the decoded picture
    } cases[] = {
        {Codec::kWebp, "dwebp -quiet '%1' -ppm -o '%2'"},
        {Codec::kAvif, "avifdec --depth 8 '%1' '%2' > /dev/null"},
        {Codec::kJpeg, "djpeg -outfile '%2' '%1'"},
    };
    Thumbnail window;
    window.Reduce(page, 120, 90);
    for (const auto& c : cases) {
        SCOPED_TRACE(CodecName(c.codec));
        PictureFormat format;
        format.codec = c.codec;
        const Thumbnail thumbnail = MakeThumbnail(page, 120, 90, {format, 40});
        ASSERT_TRUE(thumbnail.Measured());
        EXPECT_EQ(thumbnail.ConvertedFormat(), format);
        EXPECT_EQ(bool(thumbnail.JpegImage()), c.codec == Codec::kJpeg);
        const std::string file = folder / (std::string("page") + CodecExtension(c.codec));
        const std::string decoded = folder / (c.codec == Codec::kAvif ? "out.png" : "out.pnm");
        WriteThumbnail(thumbnail, folder / "page.bmp", file);
        std::string command = c.tool;
        command.replace(command.find("%1"), 2, file);
        command.replace(command.find("%2"), 2, decoded);
        ASSERT_TRUE(test::RunTool(command));
        const Bitmap theirs =
            c.codec == Codec::kAvif ? test::ReadPng(decoded) : test::ReadPnm(decoded);
        EXPECT_TRUE(thumbnail.Decoded() == theirs);
        EXPECT_EQ(thumbnail.Figures().ssim, Ssim(thumbnail.MiniBitmap(), theirs));
        EXPECT_EQ(thumbnail.Figures().psnr_db, Psnr(thumbnail.MiniBitmap(), theirs));

        // The window's thumbnail, converted in one format after another, holds the last.
        window.SetFormat(format);
        window.SetQuality(40);
        EXPECT_EQ(window.Convert(), ReadBytes(file));
        EXPECT_EQ(window.Encoded(), ReadBytes(file));
        EXPECT_EQ(bool(window.JpegImage()), c.codec == Codec::kJpeg);
        EXPECT_EQ(window.JpegAtQuality(40).empty(), c.codec != Codec::kJpeg);
    }
}

} // namespace
} // namespace snapvane
