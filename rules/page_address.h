#pragma once

#include <string>

namespace snapvane {

// Why the batch does not give address to the engine, in words for the report, or "" when it does.
// Only addresses that the engine can show as a page of their own pass: http, https, file, data and
// about, well formed and in UTF-8. The rest fail at once instead of after the time limit.
std::string AddressRefusal(const std::string& address);

// address as it may be shown: a password in it (scheme://user:password@host) is replaced by "***".
std::string AddressForShow(const std::string& address);

} // namespace snapvane
