#include "files/file_writer.h"
#include "files/thumbnail_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace snapvane {
namespace {

namespace fs = std::filesystem;

// A page of two halves: black on the left, white on the right.
Bitmap HalfPage(int width, int height) {
    Bitmap page(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width / 2; ++x)
            page.SetPixel(x, y, 0, 0, 0);
    return page;
}

TEST(ThumbnailFiles, TheMiniatureAsBmpAndJpegWithItsFigures) {
    const Thumbnail thumbnail =
        MakeThumbnail(HalfPage(640, 480), 120, 90, {{Codec::kJpeg, false, false}, 80});
    ASSERT_EQ(thumbnail.Bmp().size(), 32454u);
    // The BMP's bottom row (stored first): 60 black pixels, then 60 white.
    EXPECT_EQ(thumbnail.Bmp()[54], 0);
    EXPECT_EQ(thumbnail.Bmp()[54 + 3 * 119], 255);
    ASSERT_GT(thumbnail.Encoded().size(), 4u);
    EXPECT_EQ(thumbnail.Encoded()[0], 0xFF);
    EXPECT_EQ(thumbnail.Encoded()[1], 0xD8);
    EXPECT_GT(thumbnail.Figures().psnr_db, 20);
    EXPECT_TRUE(std::isfinite(thumbnail.Figures().psnr_db));
    EXPECT_GT(thumbnail.Figures().ssim, 0.9);
    EXPECT_LT(thumbnail.Figures().ssim, 1);
    // A blank page survives JPEG exactly.
    const Thumbnail white =
        MakeThumbnail(Bitmap(640, 480), 32, 24, {{Codec::kJpeg, true, true}, 80});
    EXPECT_TRUE(std::isinf(white.Figures().psnr_db));
    EXPECT_DOUBLE_EQ(white.Figures().ssim, 1);
    EXPECT_EQ(white.Bmp().size(), 54u + 96 * 24);
}

TEST(ThumbnailFiles, BothFilesOrNeither) {
    std::string pattern = (fs::temp_directory_path() / "snapvane-thumb-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    const Thumbnail thumbnail =
        MakeThumbnail(HalfPage(64, 48), 16, 12, {{Codec::kJpeg, false, false}, 50});

    WriteThumbnail(thumbnail, folder / "a.bmp", folder / "a.jpg");
    std::ifstream bmp(folder / "a.bmp", std::ios::binary), jpg(folder / "a.jpg", std::ios::binary);
    EXPECT_EQ(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(bmp), {}), thumbnail.Bmp());
    EXPECT_EQ(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(jpg), {}),
              thumbnail.Encoded());

    // The JPEG's place is taken by a folder: the BMP goes again, and nothing else is left.
    fs::create_directory(folder / "b.jpg");
    EXPECT_THROW(WriteThumbnail(thumbnail, folder / "b.bmp", folder / "b.jpg"), FileError);
    EXPECT_FALSE(fs::exists(folder / "b.bmp"));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 3);
    // So too where the BMP's path is a link: the file it led to goes, the link stays.
    fs::create_symlink("kept.bmp", folder / "c.bmp");
    EXPECT_THROW(WriteThumbnail(thumbnail, folder / "c.bmp", folder / "b.jpg"), FileError);
    EXPECT_TRUE(fs::is_symlink(folder / "c.bmp"));
    EXPECT_FALSE(fs::exists(folder / "kept.bmp"));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 4);
    fs::remove_all(folder);
}

} // namespace
} // namespace snapvane
