/*
 * Checks that LoadPictureFile goes by the extension in the file's name and reports a bad name, bad
 * contents and a missing file with different exceptions. The fixture encodes one small picture
 * before each test; the tests write those bytes, whole or cut, under various names in a temporary
 * folder and load them back.
 */
#include "files/file_writer.h"
#include "image/jpeg_codec.h"
#include "files/picture_file.h"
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
    }

    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const std::string path = folder + "/" + name;
        // The unnamed stream closes at the end of this statement, so the file is complete before
        // its path is returned.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }

    test::TempDir temp;
    const std::string& folder = temp.Path();
    std::vector<std::uint8_t> jpeg;
};

TEST_F(PictureFileTest, TheExtensionChoosesTheDecoderWhateverItsCase) {
    for (const char* name : {"a.jpg", "b.JPG", "c.Jpeg", "d.jpe", "e.jfif", "dir.d/_TMPIMG.JPG"}) {
        std::filesystem::create_directories(folder + "/dir.d");
        const Bitmap picture = LoadPictureFile(Write(name, jpeg));
        EXPECT_EQ(picture.Width(), 16) << name;
        // JPEG is lossy, so the channel filled with 255 need only come back above 240.
        EXPECT_GT(picture.Pixel(8, 4)[2], 240) << name;
    }
}

TEST_F(PictureFileTest, WhatCannotBeShownIsAnError) {
    EXPECT_THROW(LoadPictureFile(Write("page.png", jpeg)), PictureError);
    EXPECT_THROW(LoadPictureFile(Write("noext", jpeg)), PictureError);
    std::filesystem::create_directories(folder + "/jpg.d");
    // The only dot is in the folder's name, which must not count as the file's extension.
    EXPECT_THROW(LoadPictureFile(Write("jpg.d/noext", jpeg)), PictureError);
    const std::vector<std::uint8_t> cut(jpeg.begin(), jpeg.begin() + jpeg.size() / 2);
    EXPECT_THROW(LoadPictureFile(Write("cut.jpg", cut)), JpegError);
    EXPECT_THROW(LoadPictureFile(Write("empty.jpg", {})), JpegError);
    EXPECT_THROW(LoadPictureFile(folder + "/missing.jpg"), FileError);
}

} // namespace
} // namespace snapvane
