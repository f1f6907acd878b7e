#include "image/jpeg_codec.h"
#include "image/jpeg_image.h"
#include "tests/gui/gui_support.h"
#include "tests/support/scoped_mount.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <jpeglib.h>
// (after jpeglib.h)
#include <jerror.h>

// Standing in for libjpeg's first decoding call, so that a test can make a decoding fail just as
// libjpeg fails on a file that is not JPEG data; otherwise it hands on to libjpeg.
namespace {
bool spoil_decoding = false;
}

// The dynamic linker finds the program's own definition before the shared library's, so calls to
// jpeg_read_header land here.
extern "C" int jpeg_read_header(j_decompress_ptr cinfo, boolean require_image) {
    if (spoil_decoding) {
        // 'X' is 0x58, which gives the "0x58 0x58" in the message that the failed decoding test
        // expects. The error_exit handler must not return, or the real call below would still run.
        cinfo->err->msg_code = JERR_NO_SOI;
        cinfo->err->msg_parm.i[0] = 'X';
        cinfo->err->msg_parm.i[1] = 'X';
        (*cinfo->err->error_exit)(reinterpret_cast<j_common_ptr>(cinfo));
    }
    // RTLD_NEXT skips this definition and finds the following one; a call by name would only come
    // back here. The address is looked up once and kept.
    static const auto libjpeg =
        reinterpret_cast<int (*)(j_decompress_ptr, boolean)>(dlsym(RTLD_NEXT, "jpeg_read_header"));
    return libjpeg(cinfo, require_image);
}

namespace snapvane::test {
namespace {

using ConversionTest = WorkingFolderTest;
namespace fs = std::filesystem;

bool HasMarker(const std::vector<std::uint8_t>& jpeg, std::uint8_t marker) {
    // Compares i + 1 with the size, since size() - 1 would wrap round for empty data.
    for (std::size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == marker) return true;
    return false;
}

TEST_F(ConversionTest, TheArrowShowsTheJpegItsSizeAndItsShareOfTheBmp) {
    struct Case {
        const char* name;
        bool grayscale, progressive;
        // Second byte of the marker that opens the frame: 0xC0 for baseline, 0xC2 for progressive
        // coding.
        std::uint8_t frame_marker;
    };
    CaptureColours(false);
    const Bitmap miniature = *form->Model().MiniBitmap();
    for (const Case& c : {Case{"default", false, false, 0xC0}, Case{"grayscale", true, false, 0xC0},
                          Case{"progressive", false, true, 0xC2}}) {
        form->Controls().GrayScaleCheckBox.set_active(c.grayscale);
        form->Controls().ProgEncodeCheckBox.set_active(c.progressive);
        form->Controls().SpeedButton1.clicked();
        ASSERT_TRUE(form->Model().JpegImage()) << c.name;
        // The test sets only the two check boxes, so the bytes match only if the window itself
        // converts at quality 80.
        const std::vector<std::uint8_t> expected =
            EncodeJpeg(miniature, {80, c.grayscale, c.progressive});
        ASSERT_TRUE(form->Model().JpegImage()->Data());
        EXPECT_EQ(*form->Model().JpegImage()->Data(), expected) << c.name;
        EXPECT_TRUE(HasMarker(expected, c.frame_marker)) << c.name;
        EXPECT_EQ(form->Model().JpgSize(), static_cast<int>(expected.size())) << c.name;
        EXPECT_EQ(form->Controls().ljpgsize.get_text(), std::to_string(expected.size()) + " bytes");
        // The division drops the fraction: 3245 bytes would be 324500 / 32454, shown as 9 and not
        // 10.
        const int percent = static_cast<int>(expected.size() * 100 / 32454);
        EXPECT_EQ(form->Controls().jpgsizeBar.Position(), percent);
        // Drawn as one continuous bar of that share, give or take the fill's edge.
        EXPECT_NEAR(DrawnPercent(form->Controls().jpgsizeBar), percent, 2) << c.name;
        EXPECT_TRUE(FileNames(folder.Path()).empty()) << c.name;
        EXPECT_TRUE(FileNames(form->Model().TempFolder().Path()).empty()) << c.name;
        const Bitmap& preview = form->Controls().JpgImage.Picture();
        ASSERT_EQ(preview.Width(), 120);
        ASSERT_EQ(preview.Height(), 90);
        const std::uint8_t* red = preview.Pixel(30, 20); // inside the red quarter
        if (c.grayscale) {
            EXPECT_TRUE(red[0] == red[1] && red[1] == red[2]) << c.name;
        } else {
            // Pixels are stored blue, green, red, so index 2 is red. JPEG is lossy, hence limits
            // and not exact values.
            EXPECT_GT(red[2], 200) << c.name;
            EXPECT_LT(red[1], 60) << c.name;
        }
    }
    EXPECT_TRUE(*form->Model().MiniBitmap() == miniature); // the BMP side stays in colour
    EXPECT_TRUE(dialogs->messages.empty());
}

TEST_F(ConversionTest, WithoutACaptureItAsksForOneAndChangesNothing) {
    form->Controls().SpeedButton1.clicked();
    ASSERT_EQ(dialogs->messages.size(), 1u);
    EXPECT_EQ(dialogs->messages[0].text, "Cannot assign a nil to a TJPEGImage.");
    EXPECT_TRUE(dialogs->messages[0].error_icon);
    EXPECT_FALSE(form->Model().JpegImage());
    EXPECT_EQ(form->Model().JpgSize(), 0);
    EXPECT_EQ(form->Controls().ljpgsize.get_text(), "");
    EXPECT_TRUE(form->Controls().JpgImage.Picture().Empty());
    EXPECT_FALSE(form->get_window()->get_cursor()); // the arrow is back
}

TEST_F(ConversionTest, AMiniatureNeverDrawnIsNotConverted) {
    form->CaptureButtonClick(); // no document in the pane: the miniature is made, but never drawn
    // A bitmap that exists but is empty gets a different message from no bitmap at all, as in the
    // test above.
    ASSERT_TRUE(form->Model().MiniBitmap() && form->Model().MiniBitmap()->Empty());
    form->Controls().SpeedButton1.clicked();
    ASSERT_EQ(dialogs->messages.size(), 1u);
    EXPECT_EQ(dialogs->messages[0].text.rfind("There is no screenshot to convert yet.", 0), 0u);
    EXPECT_FALSE(form->Model().JpegImage());
    EXPECT_EQ(form->Controls().ljpgsize.get_text(), "");
    EXPECT_TRUE(FileNames(form->Model().TempFolder().Path()).empty());
}

// A file that does not decode ends the conversion with libjpeg's message, and goes all the same.
TEST_F(ConversionTest, TheTemporaryFileIsGoneAfterAFailedDecoding) {
    CaptureColours(false);
    spoil_decoding = true;
    form->Controls().SpeedButton1.clicked();
    // Cleared before the first ASSERT, which on failure would leave the test with the flag still
    // set for later ones.
    spoil_decoding = false;
    ASSERT_EQ(dialogs->messages.size(), 1u);
    EXPECT_EQ(dialogs->messages[0].text, "Not a JPEG file: starts with 0x58 0x58.");
    EXPECT_TRUE(FileNames(form->Model().TempFolder().Path()).empty());
    EXPECT_EQ(form->Controls().ljpgsize.get_text(), "");
    form->Controls().SpeedButton1.clicked(); // and the next conversion works
    EXPECT_EQ(dialogs->messages.size(), 1u);
    EXPECT_EQ(form->Model().JpgSize(), static_cast<int>(form->Model().JpegImage()->Data()->size()));
}

// Two copies of the program started from the same folder convert at the same time, again and
// again, with settings that give different sizes: each shows its own size and its own picture.
// Each converts 200 times while the other converts too.
TEST_F(ConversionTest, TwoProgramsConvertingAtOnceEachShowTheirOwnSize) {
    TempDir signals;
    const std::string go = signals / "go";
    struct Copy {
        const char* quality;
        const char* grayscale;
        std::string ready, done, report;
        pid_t pid = -1;
        int status = -1;
        bool ended = false;
    } copies[] = {{"95", "0", signals / "ready-1", signals / "done-1", signals / "report-1"},
                  {"10", "1", signals / "ready-2", signals / "done-2", signals / "report-2"}};
    const std::string page = FileUrl(TestFile("pages/colours.html"));
    for (int i = 0; i < 2; ++i) {
        Copy& copy = copies[i];
        copy.pid = fork();
        ASSERT_GE(copy.pid, 0);
        if (copy.pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL); // gone with the test
            const int report = open(copy.report.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(report, 1);
            execl(SNAPVANE_CONVERSION_HELPER, SNAPVANE_CONVERSION_HELPER, page.c_str(),
                  copy.quality, copy.grayscale, "200", copy.ready.c_str(), go.c_str(),
                  copy.done.c_str(), copies[1 - i].done.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    // Each ended copy counts as done, so that the other never waits for it in vain.
    auto ended = [&](Copy& copy) {
        if (!copy.ended && waitpid(copy.pid, &copy.status, WNOHANG) == copy.pid) {
            copy.ended = true;
            std::ofstream(copy.done) << "done";
        }
        return copy.ended;
    };
    auto wait_until = [](const std::function<bool()>& done) {
        while (!done())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    wait_until([&] {
        const bool first = ended(copies[0]) || fs::exists(copies[0].ready);
        const bool second = ended(copies[1]) || fs::exists(copies[1].ready);
        return first && second;
    });
    { std::ofstream(go) << "go"; }
    wait_until([&] {
        const bool first = ended(copies[0]), second = ended(copies[1]);
        return first && second;
    });
    std::vector<std::string> reports;
    for (Copy& copy : copies) {
        const std::vector<std::uint8_t> bytes = ReadBytes(copy.report);
        reports.emplace_back(bytes.begin(), bytes.end());
        EXPECT_TRUE(WIFEXITED(copy.status) && WEXITSTATUS(copy.status) == 0) << reports.back();
    }
    // Both converted at least as often as asked, to sizes far apart.
    int counts[2] = {0, 0}, sizes[2] = {0, 0};
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(
            std::sscanf(reports[i].c_str(), "%d conversions of %d bytes", &counts[i], &sizes[i]), 2)
            << reports[i];
    EXPECT_GE(counts[0], 200);
    EXPECT_GE(counts[1], 200);
    EXPECT_GT(sizes[0], 2 * sizes[1]);
    EXPECT_TRUE(FileNames(folder.Path()).empty());
}

} // namespace
} // namespace snapvane::test
