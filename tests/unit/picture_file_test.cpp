/*
 * Writes small encoded pictures to a temporary folder and loads them back by path, to pin down how
 * the loader picks a decoder and which error each failure gives. The fixture encodes one picture
 * in three formats before each test; the tests then save those bytes under fitting, misleading or
 * missing extensions.
 */
#include "files/file_writer.h"
#include "files/picture_file.h"
#include "image/avif_codec.h"
#include "image/jpeg_codec.h"
#include "image/picture_format.h"
#include "image/webp_codec.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace snapvane {
namespace {

class PictureFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        Bitmap picture(16, 8);
        picture.Fill(0, 0, 255);
        jpeg = EncodeJpeg(picture, {90, false, false});
        PictureFormat format;
        format.codec = Codec::kWebp;
        webp = EncodePicture(picture, {format, 90});
        format.codec = Codec::kAvif;
        avif = EncodePicture(picture, {format, 90});
    }

    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const std::string path = folder + "/" + name;
        // The stream is a temporary, closed at the end of this statement, so the bytes are on disk
        // before the path is handed to the loader.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }

    test::TempDir temp;
    // Bound to temp's path, so temp has to be declared first.
    const std::string& folder = temp.Path();
    std::vector<std::uint8_t> jpeg, webp, avif;
};

TEST_F(PictureFileTest, TheExtensionChoosesTheDecoderWhateverItsCase) {
    const struct {
        const char* name;
        const std::vector<std::uint8_t>& bytes;
    } cases[] = {{"a.jpg", jpeg},  {"b.JPG", jpeg},  {"c.Jpeg", jpeg},
                 {"d.jpe", jpeg},  {"e.jfif", jpeg}, {"dir.d/_TMPIMG.JPG", jpeg},
                 {"f.webp", webp}, {"g.WebP", webp}, {"h.avif", avif}};
    for (const auto& [name, bytes] : cases) {
        std::filesystem::create_directories(folder + "/dir.d");
        const Bitmap picture = LoadPictureFile(Write(name, bytes));
        EXPECT_EQ(picture.Width(), 16) << name;
        // Channel 2 is red, filled with 255; the codecs are lossy, hence a bound instead of
        // equality.
        EXPECT_GT(picture.Pixel(8, 4)[2], 240) << name;
    }
}

TEST_F(PictureFileTest, WhatCannotBeShownIsAnError) {
    // The bytes are a valid JPEG, so only the name can cause the refusal.
    EXPECT_THROW(LoadPictureFile(Write("page.png", jpeg)), PictureError);
    EXPECT_THROW(LoadPictureFile(Write("noext", jpeg)), PictureError);
    std::filesystem::create_directories(folder + "/jpg.d");
    // The dot belongs to the folder, so the file itself still has no extension.
    EXPECT_THROW(LoadPictureFile(Write("jpg.d/noext", jpeg)), PictureError);
    const std::vector<std::uint8_t> cut(jpeg.begin(), jpeg.begin() + jpeg.size() / 2);
    EXPECT_THROW(LoadPictureFile(Write("cut.jpg", cut)), JpegError);
    EXPECT_THROW(LoadPictureFile(Write("empty.jpg", {})), JpegError);
    // The extension decides, whatever the bytes are.
    EXPECT_THROW(LoadPictureFile(Write("jpeg.webp", jpeg)), WebpError);
    EXPECT_THROW(LoadPictureFile(Write("webp.avif", webp)), AvifError);
    EXPECT_THROW(LoadPictureFile(folder + "/missing.jpg"), FileError);
}

} // namespace
} // namespace snapvane
