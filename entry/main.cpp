#include "app/application.h"
#include "app/main_window.h"
#include "cli/batch_command.h"
#include "cli/join_command.h"
#include "rules/command_line.h"
#include "rules/escaped_text.h"
#include "rules/version.h"

#include <cstdio>

using snapvane::Application;

// snapvane [URL]: the main window; with URL, the address box holds it and it loads as if Enter had
// been pressed in the box. snapvane --batch [OPTIONS] URL...: thumbnails without a window.
// snapvane --join -i LIST REPORT...: one report from the reports of a list's shards.
int main(int argc, char** argv) {
    snapvane::CommandLine command;
    try {
        command = snapvane::ParseCommandLine({argv + 1, argv + argc});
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
    case snapvane::CommandLine::Mode::Batch:
        return snapvane::RunBatch(command.batch);
    case snapvane::CommandLine::Mode::Join:
        return snapvane::RunJoin(command.join);
    case snapvane::CommandLine::Mode::Window:
        break;
    }

    Application.Initialize();
    Application.Title = snapvane::kProgramTitle;
    Application.CreateForm<snapvane::TForm1>();
    if (!command.address.empty()) {
        auto& form = static_cast<snapvane::TForm1&>(*Application.MainForm);
        form.OpenAddress(command.address);
    }
    Application.Run();
    return 0;
}
