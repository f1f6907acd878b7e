#pragma once

#include <string>

namespace snapvane {

// The one-line status text for what a page says in a script dialog: "The page says: " and the
// message with every run of white space (line breaks included) made one blank, cut after
// kPageMessageLength bytes of message at a character boundary, with "…" where it was cut.
constexpr std::size_t kPageMessageLength = 200;
std::string PageMessageText(const std::string& message);

} // namespace snapvane
