/*
 * Hooks into glibmm's exception handling, so that an error leaving a signal handler ends in a
 * message box.
 */
#include "app/error_report.h"

#include "app/message_box.h"
#include "rules/texts.h"

#include <glibmm/error.h>
#include <glibmm/exceptionhandler.h>

#include <exception>

namespace snapvane {
namespace {

void ReportCurrentError() {
    std::string message;
    try {
        // This runs while the error is still being handled, so a bare throw raises it again to be
        // sorted by type.
        throw;
    } catch (const Glib::Error& error) {
        message = error.what();
    } catch (const std::exception& error) {
        message = error.what();
    } catch (...) {
        message = "An unknown error occurred";
    }
    ShowErrorMessage(ErrorReportText(message));
}

} // namespace

void InstallErrorReport() {
    static bool installed = false;
    // Handlers add up in glibmm; the flag keeps this one single.
    if (installed) return;
    Glib::add_exception_handler(&ReportCurrentError);
    installed = true;
}

} // namespace snapvane
