#include "cli/batch_command.h"

#include "browser/graphics_drivers.h"
#include "cli/batch_run.h"
#include "cli/progress_display.h"
#include "cli/report_writer.h"
#include "cli/virtual_display.h"
#include "files/output_names.h"
#include "rules/address_list.h"

#include <glibmm/exceptionhandler.h>
#include <gtk/gtk.h>
#include <gtkmm/main.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sched.h>
#include <unistd.h>

namespace snapvane {
namespace {

namespace fs = std::filesystem;

int ProcessorCores() {
    cpu_set_t cores;
    if (sched_getaffinity(0, sizeof cores, &cores) == 0) return std::max(1, CPU_COUNT(&cores));
    return std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
}

std::vector<std::string> ReadAddresses(const BatchOptions& options) {
    std::vector<std::string> addresses;
    for (const AddressSource& source : options.sources) {
        if (source.kind == AddressSource::Kind::Address) {
            addresses.push_back(source.text);
            continue;
        }
        std::vector<std::string> list;
        if (source.text == "-") {
            list = ReadAddressList(std::cin);
        } else {
            std::ifstream file(source.text);
            if (!file)
                throw UsageError("--input: cannot read '" + source.text +
                                 "': " + std::strerror(errno));
            list = ReadAddressList(file);
            if (file.bad()) throw UsageError("--input: cannot read '" + source.text + "'");
        }
        addresses.insert(addresses.end(), list.begin(), list.end());
    }
    return addresses;
}

// The output folder and the report's place must be usable before anything is written.
void CheckDestinations(const BatchOptions& options) {
    std::error_code error;
    const fs::path output = options.output_folder.empty() ? "." : options.output_folder;
    if (fs::exists(output, error) && !fs::is_directory(output, error))
        throw UsageError("--output: '" + options.output_folder + "' is not a folder");
    if (options.report == "-") return;
    const fs::path report = options.report;
    if (fs::is_directory(report, error))
        throw UsageError("--report: '" + options.report + "' is a folder");
    const fs::path folder = report.parent_path().empty() ? "." : report.parent_path();
    const bool made_by_us =
        fs::weakly_canonical(folder, error) == fs::weakly_canonical(output, error);
    if (!made_by_us && !fs::is_directory(folder, error))
        throw UsageError("--report: there is no folder '" + folder.string() + "'");
}

bool HasSessionBus() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code error;
    return runtime && *runtime && fs::exists(fs::path(runtime) / "bus", error);
}

std::string PathIn(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The pages with the paths of their files, after the output folder is made. Throws UsageError.
std::vector<PageTask> MakeTasks(const BatchOptions& options) {
    const std::vector<std::string> addresses = ReadAddresses(options);
    CheckDestinations(options);
    if (!options.output_folder.empty()) {
        std::error_code error;
        fs::create_directories(options.output_folder, error);
        if (error)
            throw UsageError("--output: cannot make the folder '" + options.output_folder +
                             "': " + error.message());
    }
    std::vector<PageTask> tasks;
    OutputNames names;
    for (const std::string& address : addresses) {
        const std::string name = names.Claim(address);
        tasks.push_back({address, PathIn(options.output_folder, name + ".bmp"),
                         PathIn(options.output_folder, name + ".jpg")});
    }
    return tasks;
}

// The toolkit on the display (the private one when it was started), set up for panes nobody sees.
void StartToolkit(VirtualDisplay& display) {
    if (display.Started()) {
        display.WaitUntilReady();
        ::setenv("GDK_BACKEND", "x11", 1);
    }
    // Nobody reads a window that is never shown: no accessibility bus. And without a session bus,
    // none is started for this run (it would outlive the run).
    ::setenv("NO_AT_BRIDGE", "1", 1);
    if (!HasSessionBus()) ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    // Pages are drawn without compositing: nothing is shown, so it only costs time and memory (and
    // OpenGL, which the private X server does not offer).
    ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
    KeepGraphicsDriversOutOfThisProcess();
    if (!gtk_init_check(nullptr, nullptr))
        throw std::runtime_error("Cannot open the display " +
                                 std::string(std::getenv("DISPLAY") ? std::getenv("DISPLAY") : ""));
    Gtk::Main::init_gtkmm_internals();
}

// An error that escaped a handler and belongs to no page (each pane fails its own page with its
// errors): said on standard error, and the run goes on. Without it, glibmm's own handler would end
// the whole run.
class StrayErrors {
public:
    StrayErrors() : handler_(Glib::add_exception_handler([this] { Report(); })) {}
    ~StrayErrors() { handler_.disconnect(); }
    int Count() const { return count_; }

private:
    void Report() {
        ++count_;
        try {
            throw;
        } catch (const std::exception& error) {
            std::fprintf(stderr, "snapvane: %s\n", error.what());
        } catch (...) {
            std::fprintf(stderr, "snapvane: Unknown error\n");
        }
    }
    sigc::connection handler_;
    int count_ = 0;
};

} // namespace

int RunBatch(const BatchOptions& options) {
    // The X server comes up while the rest gets ready.
    VirtualDisplay display;
    const char* display_name = std::getenv("DISPLAY");
    try {
        if (!display_name || !*display_name) display.Start();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "snapvane: %s\n", error.what());
        return 1;
    }

    std::vector<PageTask> tasks;
    try {
        tasks = MakeTasks(options);
    } catch (const UsageError& error) {
        std::fprintf(stderr, "snapvane: %s\n", error.what());
        return 2;
    }

    try {
        StartToolkit(display);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "snapvane: %s\n", error.what());
        return 1;
    }

    StrayErrors stray_errors;
    ReportWriter report(options.report, tasks.size());
    ProgressDisplay progress(stderr, static_cast<int>(tasks.size()));
    int failed = 0;
    {
        BatchRun run(options, tasks, options.jobs > 0 ? options.jobs : ProcessorCores(),
                     [&](std::size_t index, ReportRow row) {
                         if (!row.ok) ++failed;
                         progress.PageDone(row.url, row.ok, row.error);
                         report.Set(index, std::move(row));
                     });
        run.Run();
    }
    progress.Finish();
    try {
        report.Finish();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "snapvane: %s\n", error.what());
        return 1;
    }
    return failed > 0 || stray_errors.Count() > 0 ? 1 : 0;
}

} // namespace snapvane
