#pragma once

#include <glibmm/exceptionhandler.h>

namespace snapvane {

// Runs a handler called from C code (the engine's or the toolkit's signals): an error must not
// cross into that code, so it goes to the program's error report from here, and the handler gives
// back its type's empty value.
template <typename Handler> auto Guarded(Handler handler) -> decltype(handler()) {
    try {
        return handler();
    } catch (...) {
        Glib::exception_handlers_invoke();
        return decltype(handler())();
    }
}

} // namespace snapvane
