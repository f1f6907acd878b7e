#include "cli/batch_start.h"
#include "cli/join_command.h"
#include "entry/front_ends.h"
#include "rules/command_line.h"
#include "rules/escaped_text.h"
#include "rules/version.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

namespace {

// The front ends, loaded when the command needs one; nullptr (said on standard error) when they
// cannot be.
const snapvane::FrontEnds* LoadedFrontEnds() {
    try {
        return &snapvane::LoadFrontEnds();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "snapvane: %s\n", snapvane::EscapedText(error.what()).c_str());
        return nullptr;
    }
}

} // namespace

// snapvane [URL]: the main window; with URL, the address box holds it and it loads as if Enter had
// been pressed in the box. snapvane --batch [OPTIONS] URL...: thumbnails without a window.
// snapvane --join -i LIST REPORT...: one report from the reports of a list's shards.
// snapvane --serve [OPTIONS]: thumbnails on demand over HTTP.
int main(int argc, char** argv) {
    snapvane::CommandLine command;
    try {
        command = snapvane::ParseCommandLine(
            {argv + 1, argv + argc}, [](const std::string& name) -> std::optional<std::string> {
                const char* value = std::getenv(name.c_str());
                if (!value) return std::nullopt;
                return std::string(value);
            });
    } catch (const snapvane::UsageError& error) {
        std::fprintf(stderr, "snapvane: %s\nTry 'snapvane --help' for more information.\n",
                     snapvane::EscapedText(error.what()).c_str());
        return 2;
    }
    switch (command.mode) {
    case snapvane::CommandLine::Mode::Help:
        std::fputs(snapvane::UsageText().c_str(), stdout);
        return 0;
    case snapvane::CommandLine::Mode::Version:
        std::puts(snapvane::kVersionText);
        return 0;
    case snapvane::CommandLine::Mode::Join:
        return snapvane::RunJoin(command.join);
    case snapvane::CommandLine::Mode::Batch:
        // The X server starts before the front ends are loaded, and comes up meanwhile.
        return snapvane::StartBatch(command.batch, [&](snapvane::BatchStart& start) {
            const snapvane::FrontEnds* front_ends = LoadedFrontEnds();
            return front_ends ? front_ends->batch(command.batch, start) : 1;
        });
    case snapvane::CommandLine::Mode::Serve:
        return snapvane::StartHeadless([&](snapvane::BatchStart& start) {
            const snapvane::FrontEnds* front_ends = LoadedFrontEnds();
            return front_ends ? front_ends->serve(command.serve, start) : 1;
        });
    case snapvane::CommandLine::Mode::Window:
        break;
    }
    const snapvane::FrontEnds* front_ends = LoadedFrontEnds();
    return front_ends ? front_ends->window(command.address) : 1;
}
