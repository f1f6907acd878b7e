/*
 * Reads a whole file through GLib and hands it back as a string of its exact length, NUL bytes
 * included; GLib's error becomes a FileError once freed.
 */
#include "serve/file_text.h"

#include "files/file_error.h"

#include <glib.h>

namespace snapvane {

std::string FileText(const std::string& path) {
    char* contents = nullptr;
    gsize length = 0;
    GError* error = nullptr;
    if (!g_file_get_contents(path.c_str(), &contents, &length, &error)) {
        const std::string message = error->message;
        g_error_free(error);
        throw FileError(message);
    }
    std::string text(contents, length);
    g_free(contents);
    return text;
}

} // namespace snapvane
