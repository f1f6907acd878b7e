#include "cli/batch_command.h"

#include "browser/graphics_drivers.h"
#include "cli/batch_run.h"
#include "cli/progress_display.h"
#include "cli/report_writer.h"
#include "cli/sheet_writer.h"
#include "cli/stop_signals.h"
#include "cli/virtual_display.h"
#include "files/output_names.h"
#include "rules/address_list.h"
#include "rules/contact_sheet.h"
#include "rules/csv_report.h"
#include "rules/page_address.h"

#include <glibmm/exceptionhandler.h>
#include <glibmm/main.h>
#include <gtk/gtk.h>
#include <gtkmm/main.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <unordered_map>

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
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

// Whether a new file can be made in folder: made and removed at once.
void CheckWritable(const std::string& option, const fs::path& folder) {
    std::string probe = (folder / ".snapvane-XXXXXX").string();
    const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0)
        throw UsageError(option + ": cannot write in '" + folder.string() +
                         "': " + std::strerror(errno));
    ::close(fd);
    ::unlink(probe.c_str());
}

// The output folder and the report's place must be usable before anything is written. Makes the
// output folder if missing.
void CheckDestinations(const BatchOptions& options) {
    std::error_code error;
    const fs::path output = options.output_folder.empty() ? "." : options.output_folder;
    if (fs::exists(output, error) && !fs::is_directory(output, error))
        throw UsageError("--output: '" + options.output_folder + "' is not a folder");
    fs::path report_folder;
    if (options.report != "-") {
        const fs::path report = options.report;
        if (fs::is_directory(report, error))
            throw UsageError("--report: '" + options.report + "' is a folder");
        report_folder = report.parent_path().empty() ? "." : report.parent_path();
        const bool made_by_us =
            fs::weakly_canonical(report_folder, error) == fs::weakly_canonical(output, error);
        if (!made_by_us && !fs::is_directory(report_folder, error))
            throw UsageError("--report: there is no folder '" + report_folder.string() + "'");
        if (!made_by_us) CheckWritable("--report", report_folder);
    }
    if (!options.html.empty()) {
        const fs::path sheet = options.html;
        if (fs::is_directory(sheet, error))
            throw UsageError("--html: '" + options.html + "' is a folder");
        if (options.report != "-" &&
            fs::weakly_canonical(sheet, error) == fs::weakly_canonical(options.report, error))
            throw UsageError("--html: '" + options.html + "' is the report's file too");
        const fs::path sheet_folder = sheet.parent_path().empty() ? "." : sheet.parent_path();
        const bool made_by_us =
            fs::weakly_canonical(sheet_folder, error) == fs::weakly_canonical(output, error);
        if (!made_by_us && !fs::is_directory(sheet_folder, error))
            throw UsageError("--html: there is no folder '" + sheet_folder.string() + "'");
        if (!made_by_us) CheckWritable("--html", sheet_folder);
    }
    if (options.resume && options.report == "-")
        throw UsageError("--resume needs the report of the run to resume (--report FILE)");
    if (!options.output_folder.empty()) {
        fs::create_directories(options.output_folder, error);
        if (error)
            throw UsageError("--output: cannot make the folder '" + options.output_folder +
                             "': " + error.message());
    }
    CheckWritable("--output", output);
}

// The size of the file at path, or -1 when there is none.
long long SizeOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    return info.st_size;
}

// A page of an earlier run that need not be done again: its row says ok, names the files this run
// would write, and they are there, each as long as the row says (files are only ever renamed into
// place whole, so a file of the right length is the one written).
bool StillDone(const ReportRow& row, const PageTask& task) {
    return row.ok && row.bmp_file == task.bmp_path && row.jpeg_file == task.jpeg_path &&
           SizeOf(task.bmp_path) == row.bmp_bytes && SizeOf(task.jpeg_path) == row.jpeg_bytes;
}

// Removes the temporary files that an earlier run, ended before it could finish writing, left in
// the output folder.
void RemoveLeftovers(const std::string& output_folder) {
    std::error_code error;
    const fs::path folder = output_folder.empty() ? "." : output_folder;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (name.size() == 16 && name.starts_with(".snapvane-") && entry->is_regular_file(error))
            fs::remove(entry->path(), error);
    }
}

// Whether a page's error is the file system's being full.
bool IsDiskFull(const std::string& error) {
    for (const int code : {ENOSPC, EDQUOT}) {
        const std::string reason = std::strerror(code);
        if (error.size() >= reason.size() && error.ends_with(reason)) return true;
    }
    return false;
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

// The pages of a run: each address once however many lines give it, and for each page an earlier
// run's row that still holds (--resume). Throws UsageError.
struct PagePlan {
    std::vector<PageTask> pages;
    std::vector<std::size_t> page_of_line;         // by line of the input: its page
    std::vector<std::optional<ReportRow>> earlier; // by page
};

PagePlan PlanPages(const BatchOptions& options, const std::vector<std::string>& addresses) {
    PagePlan plan;
    CheckDestinations(options);
    OutputNames names;
    std::unordered_map<std::string, std::size_t> page_of_address;
    // The report shows an address's password as ***: its rows are found by the address as shown.
    std::unordered_map<std::string, std::size_t> page_of_shown;
    plan.page_of_line.reserve(addresses.size());
    for (const std::string& address : addresses) {
        const auto [place, added] = page_of_address.try_emplace(address, plan.pages.size());
        if (added) {
            page_of_shown.try_emplace(AddressForShow(address), plan.pages.size());
            const std::string name = names.Claim(address);
            plan.pages.push_back({address, PathIn(options.output_folder, name + ".bmp"),
                                  PathIn(options.output_folder, name + ".jpg")});
        }
        plan.page_of_line.push_back(place->second);
    }
    plan.earlier.resize(plan.pages.size());
    if (options.resume) {
        RemoveLeftovers(options.output_folder);
        std::ifstream file(options.report, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
        for (ReportRow& row : ReadReport(text)) {
            const auto page = page_of_shown.find(row.url);
            if (page != page_of_shown.end() && StillDone(row, plan.pages[page->second]))
                plan.earlier[page->second] = std::move(row);
        }
    }
    return plan;
}

// Loads and draws tasks until all have their rows or a stop signal comes; each row goes to report
// at the page page_of_task gives. Returns how many pages failed.
int RunTasks(const BatchOptions& options, const std::vector<PageTask>& tasks,
             const std::vector<std::size_t>& page_of_task, ReportWriter& report,
             ProgressDisplay& progress, StopSignals& stop_signals) {
    int failed = 0;
    bool said_full = false;
    BatchRun run(options, tasks, options.jobs > 0 ? options.jobs : ProcessorCores(),
                 [&](std::size_t index, ReportRow row) {
                     if (!row.ok) ++failed;
                     if (!row.ok && !said_full && IsDiskFull(row.error)) {
                         said_full = true;
                         progress.Say("snapvane: the output folder '" +
                                      (options.output_folder.empty() ? std::string(".")
                                                                     : options.output_folder) +
                                      "' is full: the pages that follow fail until there is room");
                     }
                     progress.PageDone(row.url, row.ok, row.error);
                     report.Set(page_of_task[index], row);
                 });
    run.SetStopComing([&stop_signals] { return stop_signals.Received() != 0; });
    const Glib::RefPtr<Glib::IOSource> wake =
        Glib::IOSource::create(stop_signals.WakeFd(), Glib::IO_IN);
    wake->connect([&run](Glib::IOCondition) {
        run.Stop();
        return false;
    });
    wake->attach();
    run.Run();
    wake->destroy();
    return failed;
}

} // namespace

int RunBatch(const BatchOptions& options) {
    // The list is read first, with the signals' usual effect: an interrupt while a person types it
    // or a pipe is slow to give it ends the program at once, before anything is started or written.
    std::vector<std::string> addresses;
    try {
        addresses = ReadAddresses(options);
    } catch (const UsageError& error) {
        std::fprintf(stderr, "snapvane: %s\n", error.what());
        return 2;
    }

    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    char started[64] = "";
    if (gmtime_r(&now, &utc)) std::strftime(started, sizeof started, "%Y-%m-%d %H:%M:%S UTC", &utc);

    // From here on an interrupt stops the run in good order, whatever phase it comes in.
    StopSignals stop_signals;
    // The X server comes up while the rest gets ready.
    VirtualDisplay display;
    const char* display_name = std::getenv("DISPLAY");
    try {
        if (!display_name || !*display_name) display.Start();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "snapvane: %s\n", error.what());
        return 1;
    }

    PagePlan plan;
    try {
        plan = PlanPages(options, addresses);
    } catch (const UsageError& error) {
        std::fprintf(stderr, "snapvane: %s\n", error.what());
        return 2;
    }
    // Stopped before any page: an earlier report stays as it is.
    if (const int signal_number = stop_signals.Received()) return 128 + signal_number;

    ReportWriter report(options.report, plan.page_of_line);
    std::vector<PageTask> tasks; // the pages to do now
    std::vector<std::size_t> page_of_task;
    for (std::size_t page = 0; page < plan.pages.size(); ++page) {
        if (plan.earlier[page]) {
            report.Set(page, *plan.earlier[page]);
        } else {
            tasks.push_back(plan.pages[page]);
            page_of_task.push_back(page);
        }
    }
    try {
        report.Open();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "snapvane: --report: %s\n", error.what());
        return 2;
    }
    // The contact sheet follows the report from here on, the rows of an earlier run included.
    std::optional<SheetWriter> sheet;
    if (!options.html.empty()) {
        SheetRun run;
        run.settings = SheetSettings(options);
        run.started = started;
        run.thumb = options.thumb;
        run.lines = plan.page_of_line.size();
        std::error_code error;
        sheet.emplace(options.html, std::move(run), fs::current_path(error).string(),
                      [&report] { return report.Rows(); });
        report.OnSet([&sheet] { sheet->Changed(); });
    }

    try {
        StartToolkit(display);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "snapvane: %s\n", error.what());
        return 1;
    }

    if (sheet) sheet->Changed();
    StrayErrors stray_errors;
    ProgressDisplay progress(stderr, static_cast<int>(tasks.size()));
    const int failed = stop_signals.Received()
                           ? 0
                           : RunTasks(options, tasks, page_of_task, report, progress, stop_signals);
    progress.Finish();
    bool written = true;
    try {
        report.Finish();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "snapvane: the report could not be written: %s\n", error.what());
        written = false;
    }
    try {
        if (sheet)
            sheet->Finish(stop_signals.Received() ? SheetRun::State::Stopped
                                                  : SheetRun::State::Finished);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "snapvane: the contact sheet could not be written: %s\n",
                     error.what());
        written = false;
    }
    if (!written) return kReportNotWritten;
    if (const int signal_number = stop_signals.Received()) return 128 + signal_number;
    return failed > 0 || stray_errors.Count() > 0 ? 1 : 0;
}

} // namespace snapvane
