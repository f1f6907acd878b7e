// Tests with real windows and the real web engine. They need a display; the test command runs them
// under Xvfb.
#include "app/application.h"
#include "app/error_report.h"
#include "rules/version.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Each test process keeps the desktop's per-user data (the list of recently used files, the
// engine's storage) in a folder of its own: tests run side by side in several processes, and one
// process rewriting the shared list would bring back an entry another had just taken out.
class PrivateDataHome {
public:
    PrivateDataHome() {
        const char* tmp = std::getenv("TMPDIR");
        std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/snapvane-gui-test-XXXXXX";
        if (::mkdtemp(folder.data())) {
            folder_ = folder;
            ::setenv("XDG_DATA_HOME", folder_.c_str(), 1);
        }
    }
    ~PrivateDataHome() {
        std::error_code error;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, error);
    }

private:
    std::string folder_;
};

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const PrivateDataHome data_home;
    // Listing the tests needs no display.
    if (!GTEST_FLAG_GET(list_tests)) {
        snapvane::Application.Initialize();
        snapvane::Application.Title = snapvane::kProgramTitle;
        snapvane::InstallErrorReport();
    }
    return RUN_ALL_TESTS();
}
