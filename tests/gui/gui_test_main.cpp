// Tests with real windows and the real web engine. They need a display; the test command runs them
// under Xvfb.
#include "app/application.h"
#include "rules/version.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no display.
    if (!GTEST_FLAG_GET(list_tests)) {
        snapvane::Application.Initialize();
        snapvane::Application.Title = snapvane::kProgramTitle;
    }
    return RUN_ALL_TESTS();
}
