#include "cli/batch_start.h"

#include "cli/stop_signals.h"
#include "cli/virtual_display.h"

#include "files/output_names.h"
#include "rules/address_list.h"
#include "rules/escaped_text.h"
#include "rules/shard.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <optional>

namespace snapvane {
namespace {

std::optional<std::string> EnvironmentVariable(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (!value) return std::nullopt;
    return std::string(value);
}

std::vector<std::string> ReadAddresses(const BatchOptions& options) {
    std::vector<std::string> addresses;
    for (const AddressSource& source : options.sources) {
        if (source.kind == AddressSource::Kind::Address) {
            addresses.push_back(source.text);
            continue;
        }
        const std::vector<std::string> list = ReadListFile(source.text);
        addresses.insert(addresses.end(), list.begin(), list.end());
    }
    return addresses;
}

} // namespace

std::vector<std::string> ReadListFile(const std::string& path) {
    if (path == "-") return ReadAddressList(std::cin);
    std::ifstream file(path);
    if (!file) throw UsageError("--input: cannot read '" + path + "': " + std::strerror(errno));
    std::vector<std::string> list;
    errno = 0;
    try {
        list = ReadAddressList(file);
    } catch (const UsageError& error) {
        throw UsageError("--input: '" + path + "': " + error.what());
    }
    if (file.bad())
        throw UsageError("--input: cannot read '" + path + "'" +
                         (errno != 0 ? std::string(": ") + std::strerror(errno) : ""));
    return list;
}

int StartBatch(const BatchOptions& options, const std::function<int(BatchStart&)>& pages) {
    // The list is read first, with the signals' usual effect: an interrupt while a person types it
    // or a pipe is slow to give it ends the program at once, before anything is started or written.
    std::vector<std::string> addresses;
    try {
        const std::optional<ChosenShard> shard =
            options.shard ? std::optional(ResolveShard(*options.shard, EnvironmentVariable))
                          : std::nullopt;
        addresses = ReadAddresses(options);
        if (shard) {
            const std::size_t lines = addresses.size();
            std::erase_if(addresses, [&](const std::string& address) {
                return ShardOfAddress(address, shard->shard.count) != shard->shard.index;
            });
            std::fprintf(stderr, "snapvane: shard %d of %d%s: %zu of the list's %zu lines\n",
                         shard->shard.index, shard->shard.count,
                         options.shard->from_environment ? (" (" + shard->source + ")").c_str()
                                                         : "",
                         addresses.size(), lines);
        }
    } catch (const UsageError& error) {
        std::fprintf(stderr, "snapvane: %s\n", EscapedText(error.what()).c_str());
        return 2;
    }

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
    start.addresses = std::move(addresses);
    start.started = started;
    start.stop_signal = [&stop_signals] { return stop_signals.Received(); };
    start.wake_fd = stop_signals.WakeFd();
    if (display.Started()) start.wait_for_display = [&display] { display.WaitUntilReady(); };
    return pages(start);
}

} // namespace snapvane
