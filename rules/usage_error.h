#pragma once

#include <stdexcept>

namespace snapvane {

// A command line that cannot be run. The message names the option at fault, as it was typed.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace snapvane
