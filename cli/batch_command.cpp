#include "cli/batch_command.h"

#include "cli/batch_run.h"
#include "cli/batch_start.h"
#include "cli/display_loss.h"
#include "cli/headless_toolkit.h"
#include "cli/progress_display.h"
#include "cli/report_writer.h"
#include "cli/row_outputs.h"
#include "cli/sheet_writer.h"
#include "plan/page_plan.h"
#include "rules/contact_sheet.h"
#include "rules/escaped_text.h"
#include "rules/json_lines.h"

#include <glibmm/main.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include <unistd.h>

namespace snapvane {
namespace {

namespace fs = std::filesystem;

void SayDisplayLost(const DisplayLoss& display_loss) {
    std::fprintf(stderr,
                 "snapvane: the X server of display %s went away: the run stops; the pages done "
                 "are in the report\n",
                 EscapedText(display_loss.DisplayName()).c_str());
}

// Loads and draws tasks until all have their rows, a stop signal comes or the display is lost; each
// row goes to the outputs at the page page_of_task gives. Returns how many pages failed.
int RunTasks(const BatchOptions& options, const std::vector<PageTask>& tasks,
             const std::vector<std::size_t>& page_of_task, RowOutputs& outputs,
             const BatchStart& start, DisplayLoss& display_loss) {
    int failed = 0;
    BatchRun run(options, tasks, options.jobs > 0 ? options.jobs : ProcessorCores(),
                 [&](std::size_t index, ReportRow row) {
                     if (!row.ok) ++failed;
                     outputs.PageDone(page_of_task[index], std::move(row));
                 });
    // A page that fails as the display goes (its process may end with it) fails for the stop.
    run.SetStopComing(
        [&start, &display_loss] { return start.stop_signal() != 0 || display_loss.Happened(); });
    display_loss.OnLost([&run] { run.Stop(); });
    // The engine may end the program over a page process it began to start as the server went:
    // the run ends there as it would have, only without going back to the engine.
    display_loss.OnEngineFailure([&] {
        run.StopAtOnce();
        const bool written = outputs.Finish(true);
        SayDisplayLost(display_loss);
        if (start.end_display) start.end_display();
        std::fflush(nullptr);
        ::_exit(written ? 1 : kReportNotWritten);
    });
    const Glib::RefPtr<Glib::IOSource> wake = Glib::IOSource::create(start.wake_fd, Glib::IO_IN);
    wake->connect([&run](Glib::IOCondition) {
        run.Stop();
        return false;
    });
    wake->attach();
    run.Run();
    wake->destroy();
    display_loss.OnLost({});
    display_loss.OnEngineFailure({});
    return failed;
}

} // namespace

int RunBatch(const BatchOptions& options, const BatchStart& start) {
    PagePlan plan;
    try {
        plan = PlanPages(options, start.pages);
    } catch (const UsageError& error) {
        std::fprintf(stderr, "snapvane: %s\n", EscapedText(error.what()).c_str());
        return 2;
    }
    // Stopped before any page: an earlier report stays as it is.
    if (const int signal_number = start.stop_signal()) return 128 + signal_number;

    RowOutputs outputs(plan.page_of_line);
    std::vector<PageTask> tasks; // the pages to do now
    std::vector<std::size_t> page_of_task;
    for (std::size_t page = 0; page < plan.pages.size(); ++page) {
        if (plan.earlier[page]) {
            outputs.Keep(page, *plan.earlier[page]);
        } else {
            tasks.push_back(plan.pages[page]);
            page_of_task.push_back(page);
        }
    }
    // The progress first: it makes room on its terminal for a row the others write there.
    outputs.Add(std::make_unique<ProgressDisplay>(stderr, static_cast<int>(tasks.size()),
                                                  outputs.Rows(), options.output_folder),
                "the progress", "the progress");
    if (!options.report.empty())
        outputs.Add(std::make_unique<ReportWriter>(options.report, ReportFormat::Csv,
                                                   outputs.Rows(),
                                                   ReportRoom(plan, ReportFormat::Csv)),
                    "--report", "the report");
    if (!options.jsonl.empty())
        outputs.Add(std::make_unique<ReportWriter>(options.jsonl, ReportFormat::JsonLines,
                                                   outputs.Rows(),
                                                   ReportRoom(plan, ReportFormat::JsonLines)),
                    "--jsonl", "the JSON Lines");
    if (!options.html.empty()) {
        SheetRun run;
        run.settings = SheetSettings(options);
        run.started = start.started;
        run.thumb = options.recipe.thumb;
        run.lines = plan.page_of_line.size();
        std::error_code error;
        outputs.Add(std::make_unique<SheetWriter>(options.html, std::move(run),
                                                  fs::current_path(error).string(), outputs.Rows()),
                    "--html", "the contact sheet");
    }
    if (!outputs.Start()) return 2;

    try {
        StartToolkit(
            start, std::any_of(start.pages.begin(), start.pages.end(), [](const PageRecipe& page) {
                return page.color_scheme == PageRecipe::ColorScheme::Dark;
            }));
    } catch (const std::exception& error) {
        // The outputs hold the rows an earlier run left, as a stopped run's do.
        outputs.Finish(true);
        std::fprintf(stderr, "snapvane: %s\n", EscapedText(error.what()).c_str());
        return 1;
    }

    StrayErrors stray_errors;
    // A lost X server stops the run as a stop signal does: the pages done keep their rows.
    DisplayLoss display_loss;
    const int failed = start.stop_signal() || display_loss.Happened()
                           ? 0
                           : RunTasks(options, tasks, page_of_task, outputs, start, display_loss);
    const bool stopped = start.stop_signal() || display_loss.Happened();
    const bool written = outputs.Finish(stopped);
    if (display_loss.Happened()) SayDisplayLost(display_loss);
    if (!written) return kReportNotWritten;
    if (const int signal_number = start.stop_signal()) return 128 + signal_number;
    return failed > 0 || stray_errors.Count() > 0 || display_loss.Happened() ? 1 : 0;
}

} // namespace snapvane
