// The whole Capture and convert commands on a real page in the real window. Needs a display (run
// under xvfb-run on a machine without one).
#include "app/application.h"
#include "app/main_window.h"
#include "bench/bench.h"
#include "rules/version.h"

#include <glib.h>
#include <webkit2/webkit2.h>

#include <sys/vfs.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace snapvane::bench {
namespace {

// The kind of file system path lies on, as df -T would name it.
std::string FileSystemOf(const std::string& path) {
    struct statfs info {};
    if (statfs(path.c_str(), &info) != 0) return "unknown";
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0x01021994UL:
        return "tmpfs";
    case 0xEF53UL:
        return "ext2/3/4";
    case 0x58465342UL:
        return "xfs";
    case 0x9123683EUL:
        return "btrfs";
    case 0x794C7630UL:
        return "overlay";
    default: {
        char hex[32];
        std::snprintf(hex, sizeof hex, "type 0x%lx", static_cast<unsigned long>(info.f_type));
        return hex;
    }
    }
}

volatile unsigned read_sink; // keeps the read from being optimised away

// The engine's own snapshot of what the pane shows, and nothing more: the least any capture costs.
// With read_once, every cache line of its pixels is also read once, as any use of them must.
void BareSnapshot(WebKitWebView* view, bool read_once = false) {
    cairo_surface_t* surface = nullptr;
    bool done = false;
    struct Answer {
        cairo_surface_t** surface;
        bool* done;
    } answer{&surface, &done};
    webkit_web_view_get_snapshot(
        view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            auto* to = static_cast<Answer*>(data);
            *to->surface =
                webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
            *to->done = true;
        },
        &answer);
    while (!done)
        g_main_context_iteration(nullptr, TRUE);
    if (surface && read_once) {
        cairo_surface_flush(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const std::size_t size = static_cast<std::size_t>(cairo_image_surface_get_stride(surface)) *
                                 cairo_image_surface_get_height(surface);
        unsigned sum = 0;
        for (std::size_t i = 0; i < size; i += 64)
            sum += data[i];
        read_sink = sum;
    }
    if (surface) cairo_surface_destroy(surface);
}

} // namespace

// Running the loop by hand is the benchmark's own business: it times single calls.
bool RunUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < end)
        g_main_context_iteration(nullptr, FALSE);
    return done();
}

// Between timed calls the window finishes what the last one started (the engine's answers, the
// repaint of the frame after it), as it would between two clicks of a user.
void Settle() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(40);
    while (std::chrono::steady_clock::now() < until)
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(500);
}

void BenchmarkCapture(TForm1& form, WebKitWebView* view) {
    TWebBrowser& pane = form.Controls().WebBrowser1;
    std::printf("Whole commands: %dx%d pane, %s\n", pane.ClientWidth(), pane.ClientHeight(),
                SNAPVANE_BENCH_PAGE);
    Bitmap page_bitmap(pane.ClientWidth(), pane.ClientHeight());
    const DrawRect full{0, 0, page_bitmap.Width(), page_bitmap.Height()};
    // Drawing and capturing end when the page has drawn itself: each timed call waits for that.
    const auto draw = [&] {
        bool drawn = false;
        pane.Document().Draw(page_bitmap, full, [&](std::exception_ptr) { drawn = true; });
        while (!drawn)
            g_main_context_iteration(nullptr, TRUE);
    };
    const auto capture = [&] {
        form.CaptureButtonClick();
        while (form.CaptureUnderWay())
            g_main_context_iteration(nullptr, TRUE);
    };
    Report("the pane's Draw into a page bitmap", "bare engine snapshot (nothing else)",
           CompareInterleaved(
               draw, [&] { BareSnapshot(view); }, 101, Settle));
    Report("whole capture, click to shown miniature", "bare engine snapshot (nothing else)",
           CompareInterleaved(
               capture, [&] { BareSnapshot(view); }, 101, Settle));
    Report("whole capture, click to shown miniature", "bare snapshot, its pixels read once",
           CompareInterleaved(
               capture, [&] { BareSnapshot(view, true); }, 101, Settle));
    std::printf("  (miniature %dx%d, %s)\n",
                form.Model().MiniBitmap() ? form.Model().MiniBitmap()->Width() : 0,
                form.Model().MiniBitmap() ? form.Model().MiniBitmap()->Height() : 0,
                form.Controls().lbmpsize.get_text().c_str());
}

void BenchmarkConversion(TForm1& form) {
    // The working folder on the real disk, as a user's would be.
    const std::filesystem::path old = std::filesystem::current_path();
    std::string pattern = "/var/tmp/snapvane-bench-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::printf("whole conversion: cannot make a folder in /var/tmp\n");
        return;
    }
    std::filesystem::current_path(pattern);
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string temp_root =
        runtime && *runtime ? runtime : std::filesystem::temp_directory_path().string();
    std::printf("  working folder %s (%s); XDG_RUNTIME_DIR or the temporary folder: %s (%s)\n",
                pattern.c_str(), FileSystemOf(pattern).c_str(), temp_root.c_str(),
                FileSystemOf(temp_root).c_str());
    form.SpeedButton1Click();
    std::vector<double> times;
    for (int i = 0; i < 401; ++i)
        times.push_back(TimeMs([&] { form.SpeedButton1Click(); }));
    std::vector<double> sorted = times;
    const double median = Quantile(sorted, 0.5);
    Report("whole conversion, click to shown JPEG", median);
    std::printf("  (%s; 90%% within %.4f ms, 99%% within %.4f ms, slowest %.4f ms)\n",
                form.Controls().ljpgsize.get_text().c_str(), Quantile(sorted, 0.9),
                Quantile(sorted, 0.99), sorted.back());

    std::filesystem::current_path(old);
    std::filesystem::remove_all(pattern);
}

void RunHandlerBenchmarks() {
    if (!std::getenv("DISPLAY")) {
        std::printf("whole commands: skipped, no display (run under xvfb-run)\n");
        return;
    }
    Application.Initialize();
    Application.Title = kProgramTitle;
    TForm1 form;
    Application.MainForm = &form;
    TWebBrowser& pane = form.Controls().WebBrowser1;
    if (!RunUntil([&] { return form.get_mapped() && pane.ClientWidth() > 1; })) {
        std::printf("whole commands: the window did not come up\n");
        return;
    }
    bool loaded = false;
    pane.OnProgressChange.connect([&loaded](int p, int) { loaded = loaded || p < 0; });
    const std::string page = "file://" + std::filesystem::absolute(SNAPVANE_BENCH_PAGE).string();
    pane.Navigate(page);
    if (!RunUntil([&] { return loaded; })) {
        std::printf("whole commands: the page did not load\n");
        return;
    }
    BenchmarkCapture(form, WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(pane.gobj()))));
    BenchmarkConversion(form);
}

} // namespace snapvane::bench
