#include "rules/progress_text.h"

#include "rules/escaped_text.h"

namespace snapvane {

std::string PageDoneLine(int done, int total, const std::string& address, bool ok,
                         const std::string& error) {
    const std::string counts = std::to_string(done) + "/" + std::to_string(total);
    if (ok) return counts + " ok " + EscapedText(address);
    return counts + " " + PageFailedLine(address, error);
}

std::string PageFailedLine(const std::string& address, const std::string& error) {
    return "failed " + EscapedText(address) + ": " + EscapedText(error);
}

} // namespace snapvane
