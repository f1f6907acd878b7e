#pragma once

#include <glibmm/exceptionhandler.h>

#include <exception>
#include <functional>

namespace snapvane {

// Takes an error that escaped a handler called from C code.
using HandlerErrorSink = std::function<void(std::exception_ptr error)>;

// Runs a handler called from C code (the engine's or the toolkit's signals): an error must not
// cross into that code. It goes to sink when there is one (the batch fails the page it belongs
// to), otherwise to the program's error report (glibmm's exception handlers: the window's message
// box), and the handler gives back its type's empty value.
template <typename Handler>
auto Guarded(Handler handler, const HandlerErrorSink& sink = {}) -> decltype(handler()) {
    try {
        return handler();
    } catch (...) {
        try {
            if (!sink) throw;
            sink(std::current_exception());
        } catch (...) {
            Glib::exception_handlers_invoke();
        }
        return decltype(handler())();
    }
}

} // namespace snapvane
