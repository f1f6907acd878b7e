/*
 * Captures pages whose pixels are known and checks the form's page bitmap, its miniature and the
 * controls that report on them. The tests load a page, start a capture and wait for it before
 * reading the model, except where the state before the picture arrives is the point. The expected
 * values come from a second, slower calculation made here: the blocks are painted into a bitmap
 * and averaged by area.
 */
#include "image/bmp_file.h"
#include "tests/gui/gui_support.h"

#include <cmath>
#include <fstream>

namespace snapvane::test {
namespace {

using CaptureTest = FormTest;

// Stripes and bands whose edges fall inside miniature pixels (a miniature pixel is 5 1/3 page
// pixels wide and high).
const std::vector<Block> kBlocks = {
    {0, 0, 100, 480, "#ff0000"},   {100, 0, 233, 480, "#00ff00"}, {333, 0, 307, 480, "#0000ff"},
    {0, 250, 333, 230, "#000000"}, {500, 101, 7, 3, "#ffff00"},
};

// Takes colours written as "#rrggbb" and reads each pair of hex digits by its position: "#ffff00"
// gives 255, 255, 0.
std::array<int, 3> Rgb(const std::string& colour) {
    return {std::stoi(colour.substr(1, 2), nullptr, 16),
            std::stoi(colour.substr(3, 2), nullptr, 16),
            std::stoi(colour.substr(5, 2), nullptr, 16)};
}

// The page the blocks make, drawn directly.
Bitmap ExpectedPage(int width, int height) {
    Bitmap page(width, height);
    // Order matters: later blocks paint over earlier ones, so the black band replaces the lower
    // part of the red and green stripes. The three stripes are 100 + 233 + 307 = 640 wide and
    // leave no pixel of a 640 x 480 page unset.
    for (const Block& b : kBlocks) {
        const auto [r, g, bl] = Rgb(b.colour);
        for (int y = b.y; y < b.y + b.height; ++y)
            for (int x = b.x; x < b.x + b.width; ++x)
                page.SetPixel(x, y, bl, g, r);
    }
    return page;
}

// The mean of the page pixels under miniature pixel (x, y), each weighted by its covered area.
double CoveredMean(const Bitmap& page, int w, int h, int x, int y, int channel) {
    const double sx = double(page.Width()) / w, sy = double(page.Height()) / h;
    double sum = 0;
    // Starts at the first page row touched and ends past the last one touched partly. The minimum
    // keeps a rounding error at the bottom edge from reading beyond the page.
    for (int py = int(y * sy); py < std::min(page.Height(), int(std::ceil((y + 1) * sy))); ++py)
        for (int px = int(x * sx); px < std::min(page.Width(), int(std::ceil((x + 1) * sx)));
             ++px) {
            // The overlap of page pixel and miniature pixel along x. For x = 18 the span is 96 to
            // 101 1/3, so pixels 96 to 100 count 1 each and pixel 101 counts 1/3.
            const double cover_x = std::min(px + 1.0, (x + 1) * sx) - std::max(double(px), x * sx);
            const double cover_y = std::min(py + 1.0, (y + 1) * sy) - std::max(double(py), y * sy);
            // Both overlaps are tested because rounding can put a pixel just outside the span, and
            // two negative overlaps would multiply to a positive weight.
            if (cover_x > 0 && cover_y > 0) sum += cover_x * cover_y * page.Pixel(px, py)[channel];
        }
    return sum / (sx * sy);
}

TEST_F(CaptureTest, TheMiniatureIsTheAreaAverageOfThePage) {
    LocalServer server({{"/blocks.html", BlockPage(kBlocks)}});
    LoadPage(server.Url("/blocks.html"));
    Capture();

    ASSERT_TRUE(form->Model().PageBitmap() && form->Model().MiniBitmap());
    const Bitmap expected_page = ExpectedPage(640, 480);
    EXPECT_TRUE(*form->Model().PageBitmap() == expected_page);
    ASSERT_EQ(form->Model().MiniBitmap()->Width(), 120);
    ASSERT_EQ(form->Model().MiniBitmap()->Height(), 90);
    int worst = 0;
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 120; ++x)
            for (int c = 0; c < 3; ++c)
                worst = std::max<int>(
                    worst, std::abs(form->Model().MiniBitmap()->Pixel(x, y)[c] -
                                    std::lround(CoveredMean(expected_page, 120, 90, x, y, c))));
    // The page must match exactly, but the miniature may be one step off in a channel, which
    // leaves room for a different rounding of the average.
    EXPECT_LE(worst, 1);
    // Red and green share miniature column 18 (page columns 96 to 101 1/3).
    EXPECT_EQ(form->Model().MiniBitmap()->Pixel(18, 0)[2], 191);
    // Four of the 5 1/3 columns are red and 1 1/3 are green: 255 x 0.75 = 191.25 and 255 x 0.25 =
    // 63.75, rounded to 191 and 64.
    EXPECT_EQ(form->Model().MiniBitmap()->Pixel(18, 0)[1], 64);

    EXPECT_TRUE(form->Controls().BmpImage.Picture() == *form->Model().MiniBitmap());
    // 120 x 90 pixels of 3 bytes make 32400, the 360-byte rows need no padding, and the BMP
    // headers add 54.
    EXPECT_EQ(form->Model().BmpSize(), 32454);
    EXPECT_EQ(form->Controls().lbmpsize.get_text(), "32454 bytes");
    EXPECT_EQ(form->Controls().bmpsizeBar.Position(), 100);
    EXPECT_EQ(DrawnPercent(form->Controls().bmpsizeBar), 100); // one continuous bar
    EXPECT_TRUE(form->Controls().SaveScreenshot1.get_sensitive());
    EXPECT_TRUE(dialogs->messages.empty());

    // Again, without reloading: the same miniature.
    const Bitmap first = *form->Model().MiniBitmap();
    Capture();
    EXPECT_TRUE(*form->Model().MiniBitmap() == first);
    EXPECT_EQ(EncodeBmp(*form->Model().MiniBitmap()), EncodeBmp(first));
}

TEST_F(CaptureTest, AWiderPaneGivesALargerPageAndTheSameMiniatureSize) {
    LoadPage(FileUrl(TestFile("pages/colours.html")));
    // The pane is expected to take up the whole growth: 640 + 160 = 800 wide and 480 + 40 = 520
    // high. That is no longer 4:3, yet the miniature must stay 120 x 90.
    form->resize(805 + 160, form->get_allocated_height() + 40);
    ASSERT_TRUE(PumpUntil([&] { return form->Controls().WebBrowser1.ClientWidth() == 800; }));
    Pump(100);
    Capture();
    ASSERT_TRUE(form->Model().PageBitmap() && form->Model().MiniBitmap());
    EXPECT_EQ(form->Model().PageBitmap()->Width(), 800);
    EXPECT_EQ(form->Model().PageBitmap()->Height(), 520);
    EXPECT_EQ(form->Model().MiniBitmap()->Width(), 120);
    EXPECT_EQ(form->Model().MiniBitmap()->Height(), 90);
    EXPECT_EQ(form->Controls().lbmpsize.get_text(), "32454 bytes");
}

// The click returns at once; the busy cursor stays until the page has drawn itself, and a second
// click meanwhile changes nothing.
TEST_F(CaptureTest, TheBusyCursorLastsUntilThePictureArrivesAndASecondClickWaits) {
    LoadPage(FileUrl(TestFile("pages/colours.html")));
    // No events are pumped between this click and the wait below, so the checks in between see the
    // capture still under way.
    form->Controls().CaptureButton.clicked();
    ASSERT_TRUE(form->CaptureUnderWay());
    EXPECT_TRUE(form->get_window()->get_cursor());
    EXPECT_TRUE(form->Model().MiniBitmap()->Empty()); // nothing drawn yet
    form->Controls().CaptureButton.clicked();
    EXPECT_TRUE(form->CaptureUnderWay());
    ASSERT_TRUE(PumpUntil([this] { return !form->CaptureUnderWay(); }, 20000));
    EXPECT_FALSE(form->get_window()->get_cursor());
    EXPECT_EQ(form->Model().MiniBitmap()->Width(), 120);
    EXPECT_EQ(form->Controls().lbmpsize.get_text(), "32454 bytes");
    EXPECT_TRUE(dialogs->messages.empty());
}

TEST_F(CaptureTest, ACaptureWithoutADocumentChangesNothingAndSaysNothing) {
    form->CaptureButtonClick();
    // Both bitmaps must exist even without a document, since the checks below dereference them;
    // the miniature is merely empty.
    ASSERT_TRUE(form->Model().PageBitmap() && form->Model().MiniBitmap());
    EXPECT_EQ(form->Model().PageBitmap()->Width(),
              640); // sized before the pane was asked for its document
    EXPECT_TRUE(form->Model().MiniBitmap()->Empty());
    EXPECT_EQ(form->Model().BmpSize(), 0);
    EXPECT_EQ(form->Controls().lbmpsize.get_text(), "");
    EXPECT_EQ(form->Controls().bmpsizeBar.Position(), 0);
    EXPECT_FALSE(form->Controls().SaveScreenshot1.get_sensitive());
    EXPECT_TRUE(form->Controls().BmpImage.Picture().Empty());
    // Gives a message that would come late the time to appear before the check that there is none.
    Pump(100);
    EXPECT_TRUE(dialogs->messages.empty());
}

// The window's process draws without OpenGL and loads no driver for it; the page's process keeps
// its own, so a WebGL page still draws.
TEST_F(CaptureTest, AWebGlPageIsCapturedWithNoOpenGlDriverInTheWindowsProcess) {
    // The script draws once, and preserveDrawingBuffer keeps that picture in the canvas for the
    // capture that comes later.
    const std::string page = R"html(<!DOCTYPE html><html><body style="margin:0">
<canvas id="c" style="display:block;width:100vw;height:100vh"></canvas><script>
const gl = document.getElementById("c").getContext("webgl", {preserveDrawingBuffer: true});
gl.clearColor(1, 0, 0, 1);
gl.clear(gl.COLOR_BUFFER_BIT);
</script></body></html>)html";
    LocalServer server(std::map<std::string, std::string>{{"/gl.html", page}});
    LoadPage(server.Url("/gl.html"));
    Capture();
    ASSERT_TRUE(form->Model().MiniBitmap() && !form->Model().MiniBitmap()->Empty());
    const std::uint8_t* middle = form->Model().MiniBitmap()->Pixel(60, 45);
    EXPECT_EQ((std::array<int, 3>{middle[2], middle[1], middle[0]}),
              (std::array<int, 3>{255, 0, 0}));

    // Lists the files mapped into this process, which is the window's. It is read after the
    // capture, so a driver loaded only while drawing would show up too.
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        EXPECT_EQ(line.find("_dri.so"), std::string::npos) << line;
        EXPECT_EQ(line.find("libLLVM"), std::string::npos) << line;
    }
}

} // namespace
} // namespace snapvane::test
