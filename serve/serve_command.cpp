/*
 * Sets up the HTTP service and runs it to its end: key and cache first, then the toolkit, the
 * guard's proxy, the capture run and the service on top of both. The proxy and the run are built
 * before the service they report to, so their callbacks go through a pointer that is null until
 * the service exists. A stop signal or a lost display asks the service to stop; once it has
 * settled its requests it calls back, which stops the run and lets the function return.
 */
#include "serve/serve_command.h"

#include "browser/guard_proxy.h"
#include "cli/batch_run.h"
#include "cli/display_loss.h"
#include "cli/headless_toolkit.h"
#include "files/file_error.h"
#include "rules/escaped_text.h"
#include "serve/answer_cache.h"
#include "serve/file_text.h"
#include "serve/thumbnail_service.h"

#include <glibmm/main.h>

#include <cstdio>
#include <memory>
#include <optional>

namespace snapvane {
namespace {

// The key in a key file: its bytes, without the line end an editor or `openssl rand -hex 32 >`
// leaves. Throws std::runtime_error.
std::string ReadKey(const std::string& path) {
    std::string key;
    try {
        key = FileText(path);
    } catch (const FileError& error) {
        throw std::runtime_error(std::string("--key-file: ") + error.what());
    }
    // Strips each trailing CR or LF, so "secret\r\n" gives "secret"; the length is checked after
    // this, so line ends do not count towards the 16 bytes.
    while (!key.empty() && (key.back() == '\n' || key.back() == '\r'))
        key.pop_back();
    if (key.size() < 16)
        throw std::runtime_error("--key-file: '" + path +
                                 "' holds fewer than 16 bytes: too short a key to sign with");
    return key;
}

void Say(const std::string& text) {
    std::fprintf(stderr, "snapvane: %s\n", EscapedText(text).c_str());
}

} // namespace

int RunServe(const ServeOptions& options, const BatchStart& start) {
    std::string key;
    std::optional<AnswerCache> cache;
    try {
        // Without a key file the key stays empty, and the service then checks no signatures.
        if (!options.key_file.empty()) key = ReadKey(options.key_file);
        if (!options.cache.empty())
            cache.emplace(options.cache, options.cache_bytes, options.max_age_s);
    } catch (const std::exception& error) {
        Say(error.what());
        return 2;
    }
    try {
        // A request may ask for dark pages at any time.
        StartToolkit(start, true);
    } catch (const std::exception& error) {
        Say(error.what());
        return 1;
    }
    StrayErrors stray_errors;
    DisplayLoss display_loss;

    AddressGuard guard;
    for (const GuardNetwork& network : options.networks)
        network.allow ? guard.Allow(network.network) : guard.Deny(network.network);
    ThumbnailService* service = nullptr;
    std::unique_ptr<GuardProxy> proxy;
    try {
        proxy = std::make_unique<GuardProxy>(guard, [&service](const GuardProxy::Refusal& refusal) {
            if (service) service->Refused(refusal);
        });
    } catch (const std::exception& error) {
        Say(error.what());
        return 1;
    }
    BatchRun run(options.batch, {}, options.batch.jobs > 0 ? options.batch.jobs : ProcessorCores(),
                 [&service](std::size_t index, ReportRow row) {
                     if (service) service->Captured(index, std::move(row));
                 });
    run.KeepOpen();
    // Declared after run and proxy, which it uses, so it is destroyed before them.
    ThumbnailService answers(options, key, run, *proxy, cache ? &*cache : nullptr);
    service = &answers;
    try {
        for (const std::string& uri : answers.Listen())
            Say("answering at " + uri);
    } catch (const std::exception& error) {
        Say(error.what());
        return 1;
    }
    // A stop signal, or the X server gone: no new requests, and the run ends once the pages in
    // work are answered.
    bool stopped = false;
    const auto stop = [&] {
        answers.Stop([&] {
            stopped = true;
            run.Stop();
        });
    };
    const Glib::RefPtr<Glib::IOSource> wake = Glib::IOSource::create(start.wake_fd, Glib::IO_IN);
    wake->connect([&](Glib::IOCondition) {
        Say("stopping: no new requests; the pages in work are finished first");
        stop();
        // False removes the source: one signal is enough, and a second Stop would do nothing.
        return false;
    });
    wake->attach();
    display_loss.OnLost([&] {
        Say("the X server of display " + display_loss.DisplayName() + " went away: stopping");
        stop();
    });
    run.Run();
    wake->destroy();
    display_loss.OnLost({});
    // From here the callbacks of run and proxy find no service, whose destruction comes next.
    service = nullptr;
    // A run that ended without the service's word counts as a failure; a lost display does so even
    // after an orderly stop.
    if (!stopped) return 1;
    return display_loss.Happened() ? 1 : 0;
}

} // namespace snapvane
