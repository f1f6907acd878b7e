// Tests with real windows and the real web engine. They need a display; the test command runs them
// under Xvfb.
#include "app/application.h"

#include <gtest/gtest.h>

#include <cstring>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
    if (!listing) {
        snapvane::Application.Initialize();
        snapvane::Application.Title = "Snapvane 1.0";
    }
    return RUN_ALL_TESTS();
}
