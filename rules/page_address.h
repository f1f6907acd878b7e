#pragma once

#include <string>

namespace snapvane {

// Why the batch does not give address to the engine, in words for the report, or "" when it does.
// Only addresses that the engine can show as a page of their own pass: http, https, file, data and
// about, well formed and in UTF-8. The rest fail at once instead of after the time limit.
std::string AddressRefusal(const std::string& address);

// The scheme of address in lower case ("http" for "HTTP://..."), or "" when it has none.
std::string AddressScheme(const std::string& address);

// address as it may be shown: a password in it (scheme://user:password@host) is replaced by "***".
// In an address that AddressRefusal refuses, everything from the first ":" after the scheme's
// slashes to the last "@" is replaced, so that a password is hidden even where a slash is missing
// or the password holds an unencoded "/", "?" or "#".
std::string AddressForShow(const std::string& address);

} // namespace snapvane
