// A second copy of the program for tests that need two at once. It opens the main window, loads
// PAGE, captures it, sets the quality and the grayscale box, writes READY_FILE and waits until
// GO_FILE exists; then it converts in the working directory it was started in, COUNT times, writes
// DONE_FILE, and goes on converting until OTHER_DONE_FILE exists: so each copy's COUNT conversions
// all run while the other copy converts too. Every conversion must show the size of its own JPEG
// and its own decoding.
//   snapvane_conversion_helper PAGE QUALITY GRAYSCALE(0|1) COUNT READY_FILE GO_FILE DONE_FILE
//                              OTHER_DONE_FILE
// Prints the number of conversions and the last size, or what went wrong; exits 0 when all
// conversions were right.
#include "app/application.h"
#include "app/main_window.h"
#include "image/jpeg_codec.h"
#include "image/jpeg_image.h"
#include "rules/texts.h"
#include "rules/version.h"
#include "tests/support/event_loop.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

using namespace snapvane;

namespace {

// What is wrong with the conversion just shown, or nothing.
std::string Mismatch(TForm1& form) {
    if (!form.Model().JpegImage() || !form.Model().JpegImage()->Data()) return "no JPEG";
    const std::vector<std::uint8_t>& own = *form.Model().JpegImage()->Data();
    if (form.Model().JpgSize() != static_cast<int>(own.size()))
        return "shown size " + std::to_string(form.Model().JpgSize()) + ", own JPEG " +
               std::to_string(own.size());
    if (form.Controls().ljpgsize.get_text() != SizeText(static_cast<int>(own.size())))
        return "size text " + form.Controls().ljpgsize.get_text();
    if (!(form.Controls().JpgImage.Picture() == DecodeJpeg(own.data(), own.size())))
        return "the preview is not its own JPEG";
    return {};
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 9) {
        std::fprintf(stderr,
                     "usage: %s PAGE QUALITY GRAYSCALE COUNT READY_FILE GO_FILE DONE_FILE "
                     "OTHER_DONE_FILE\n",
                     argv[0]);
        return 2;
    }
    Application.Initialize();
    Application.Title = kProgramTitle;
    TForm1 form;
    Application.MainForm = &form;
    if (!test::PumpUntil(
            [&] {
                return form.get_mapped() && form.Controls().BmpImage.get_allocated_width() == 120;
            },
            30000)) {
        std::printf("the window did not come up\n");
        return 1;
    }
    bool loaded = false;
    form.Controls().WebBrowser1.OnProgressChange.connect(
        [&loaded](int p, int) { loaded = loaded || p < 0; });
    form.Controls().WebBrowser1.Navigate(argv[1]);
    if (!test::PumpUntil([&] { return loaded; }, 30000)) {
        std::printf("the page did not load\n");
        return 1;
    }
    form.CaptureButtonClick();
    if (!test::PumpUntil([&] { return !form.CaptureUnderWay(); }, 30000) ||
        form.Model().BmpSize() != 32454) {
        std::printf("the capture failed\n");
        return 1;
    }
    form.Controls().ScrollBar1.set_value(std::atoi(argv[2]));
    form.Controls().GrayScaleCheckBox.set_active(std::atoi(argv[3]) != 0);

    std::ofstream(argv[5]) << "ready";
    while (!std::filesystem::exists(argv[6]))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    const int count = std::atoi(argv[4]);
    int conversions = 0;
    while (conversions < count || !std::filesystem::exists(argv[8])) {
        try {
            form.SpeedButton1Click();
        } catch (const std::exception& error) {
            std::printf("conversion %d failed: %s\n", conversions + 1, error.what());
            return 1;
        }
        ++conversions;
        if (const std::string wrong = Mismatch(form); !wrong.empty()) {
            std::printf("conversion %d: %s\n", conversions, wrong.c_str());
            return 1;
        }
        if (conversions == count) std::ofstream(argv[7]) << "done";
    }
    std::printf("%d conversions of %d bytes\n", conversions, form.Model().JpgSize());
    return 0;
}
