// The whole Capture and convert commands on a real page in the real window. Needs a display (run
// under xvfb-run on a machine without one).
#include "app/application.h"
#include "app/main_window.h"
#include "app/shared_state.h"
#include "bench/bench.h"
#include "image/area_reduce.h"

#include <glib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

void snapvane::bench::RunHandlerBenchmarks() {
    if (!std::getenv("DISPLAY")) {
        std::printf("whole commands: skipped, no display (run under xvfb-run)\n");
        return;
    }
    Application.Initialize();
    Application.Title = "Snapvane 1.0";
    TForm1 form;
    Application.MainForm = &form;

    auto run_until = [](const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < end)
            g_main_context_iteration(nullptr, FALSE);
        return done();
    };
    if (!run_until([&] { return form.get_mapped() && form.WebBrowser1.ClientWidth() > 1; })) {
        std::printf("whole commands: the window did not come up\n");
        return;
    }
    bool loaded = false;
    form.WebBrowser1.OnProgressChange.connect([&loaded](int p, int) { loaded = loaded || p < 0; });
    const std::string page = "file://" + std::filesystem::absolute(SNAPVANE_BENCH_PAGE).string();
    form.WebBrowser1.Navigate(page);
    if (!run_until([&] { return loaded; })) {
        std::printf("whole commands: the page did not load\n");
        return;
    }

    const std::filesystem::path old = std::filesystem::current_path();
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "snapvane-bench";
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);

    Report("pane snapshot 640x480 (Draw alone)",
           MedianMs(
               [&] {
                   Bitmap surface(640, 480);
                   form.WebBrowser1.Document().Draw(surface, {0, 0, 640, 480});
               },
               51));
    Report("whole capture, click to shown miniature",
           MedianMs([&] { form.CaptureButtonClick(); }, 51));
    std::printf("  (miniature %dx%d, %s)\n", MiniBitmap ? MiniBitmap->Width() : 0,
                MiniBitmap ? MiniBitmap->Height() : 0, form.lbmpsize.get_text().c_str());
    Report("whole conversion (encode, write, measure, decode, delete)",
           MedianMs([&] { form.SpeedButton1Click(); }));
    std::printf("  (%s)\n", form.ljpgsize.get_text().c_str());

    std::filesystem::current_path(old);
    std::filesystem::remove_all(folder);
}
