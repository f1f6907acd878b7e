// Prints the rest watcher's settings as the program passes them to its script, for the limit (in
// ms) given: the rest watcher's script tests (tests/script/) run the script with them.
#include "cli/rest_settings.h"

#include <cstdlib>
#include <iostream>

int main(int argc, char** argv) {
    std::cout << snapvane::rest::ScriptSettings(argc > 1 ? std::atoi(argv[1]) : 0) << '\n';
    return 0;
}
