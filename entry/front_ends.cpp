#include "entry/front_ends.h"

#include "app/application.h"
#include "app/error_report.h"
#include "app/main_window.h"
#include "cli/batch_command.h"
#include "rules/version.h"

using snapvane::Application;

namespace {

int RunWindow(const std::string& address) {
    Application.Initialize();
    Application.Title = snapvane::kProgramTitle;
    snapvane::InstallErrorReport();
    Application.CreateForm<snapvane::TForm1>();
    if (!address.empty()) {
        auto& form = static_cast<snapvane::TForm1&>(*Application.MainForm);
        form.OpenAddress(address);
    }
    Application.Run();
    return 0;
}

} // namespace

extern "C" const snapvane::FrontEnds* snapvane_front_ends() {
    static const snapvane::FrontEnds front_ends{snapvane::RunBatch, RunWindow};
    return &front_ends;
}
