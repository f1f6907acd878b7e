#include "cli/batch_start.h"

#include "cli/stop_signals.h"
#include "cli/virtual_display.h"

#include "rules/command_line.h"
#include "rules/escaped_text.h"
#include "rules/page_address.h"
#include "rules/page_list.h"
#include "rules/shard.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>

namespace snapvane {
namespace {

std::optional<std::string> EnvironmentVariable(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (!value) return std::nullopt;
    return std::string(value);
}

// Each line's page with its recipe: the command line's, and what the line gives; an address typed
// without a scheme completed (CompleteAddress), with what is to be said of it in notes, by line.
std::vector<PageRecipe> ReadPages(const BatchOptions& options, std::vector<std::string>& notes) {
    std::vector<PageRecipe> pages;
    const auto add = [&](PageRecipe recipe) {
        TypedAddress completed = CompleteAddress(recipe.address);
        notes.push_back(CompletionNote(recipe.address, completed));
        recipe.address = std::move(completed.address);
        pages.push_back(std::move(recipe));
    };
    for (const AddressSource& source : options.sources) {
        if (source.kind == AddressSource::Kind::Address) {
            PageRecipe recipe = options.recipe;
            recipe.address = source.text;
            add(std::move(recipe));
            continue;
        }
        for (const ListedPage& page : ReadListFile(source.text))
            add(PageRecipeOf(page, options.recipe, ListName(source.text)));
    }
    return pages;
}

} // namespace

std::string ListName(const std::string& path) {
    return path == "-" ? "--input: standard input: " : "--input: '" + path + "': ";
}

std::vector<ListedPage> ReadListFile(const std::string& path) {
    std::ifstream file;
    if (path != "-") {
        file.open(path);
        if (!file) throw UsageError("--input: cannot read '" + path + "': " + std::strerror(errno));
    }
    std::vector<ListedPage> list;
    errno = 0;
    try {
        list = ReadPageList(path == "-" ? std::cin : file, path);
    } catch (const UsageError& error) {
        throw UsageError(ListName(path) + error.what());
    }
    if (path == "-") return list;
    if (file.bad())
        throw UsageError("--input: cannot read '" + path + "'" +
                         (errno != 0 ? std::string(": ") + std::strerror(errno) : ""));
    return list;
}

int StartBatch(const BatchOptions& options, const std::function<int(BatchStart&)>& pages) {
    // The list is read first, with the signals' usual effect: an interrupt while a person types it
    // or a pipe is slow to give it ends the program at once, before anything is started or written.
    std::vector<PageRecipe> lines;
    try {
        const std::optional<ChosenShard> shard =
            options.shard ? std::optional(ResolveShard(*options.shard, EnvironmentVariable))
                          : std::nullopt;
        std::vector<std::string> notes;
        lines = ReadPages(options, notes);
        const std::size_t all = lines.size();
        // The lines of the shard, each with what was made of an address typed without a scheme,
        // said once for each page.
        std::set<std::string> noted;
        std::size_t kept = 0;
        for (std::size_t i = 0; i < all; ++i) {
            if (shard && ShardOfAddress(lines[i].address, shard->shard.count) != shard->shard.index)
                continue;
            if (!notes[i].empty() && noted.insert(notes[i]).second)
                std::fprintf(stderr, "snapvane: %s\n", EscapedText(notes[i]).c_str());
            if (kept != i) lines[kept] = std::move(lines[i]);
            ++kept;
        }
        lines.resize(kept);
        if (shard) {
            std::fprintf(stderr, "snapvane: shard %d of %d%s: %zu of the list's %zu lines\n",
                         shard->shard.index, shard->shard.count,
                         options.shard->from_environment ? (" (" + shard->source + ")").c_str()
                                                         : "",
                         lines.size(), all);
        }
    } catch (const UsageError& error) {
        std::fprintf(stderr, "snapvane: %s\n", EscapedText(error.what()).c_str());
        return 2;
    }

    return StartHeadless([&](BatchStart& start) {
        start.pages = std::move(lines);
        return pages(start);
    });
}

int StartHeadless(const std::function<int(BatchStart&)>& run) {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    char started[64] = "";
    if (gmtime_r(&now, &utc)) std::strftime(started, sizeof started, "%Y-%m-%d %H:%M:%S UTC", &utc);

    // From here on an interrupt stops the run in good order, whatever phase it comes in.
    StopSignals stop_signals;
    // The X server comes up while the rest gets ready: the toolkit and the engine are linked, the
    // pages planned.
    VirtualDisplay display;
    const char* display_name = std::getenv("DISPLAY");
    try {
        if (!display_name || !*display_name) display.Start();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "snapvane: %s\n", EscapedText(error.what()).c_str());
        return 1;
    }

    BatchStart start;
    start.started = started;
    start.stop_signal = [&stop_signals] { return stop_signals.Received(); };
    start.wake_fd = stop_signals.WakeFd();
    if (display.Started()) {
        start.wait_for_display = [&display] { display.WaitUntilReady(); };
        start.end_display = [&display] { display.Stop(); };
    }
    return run(start);
}

} // namespace snapvane
