#pragma once

#include "rules/page_recipe.h"

#include <istream>
#include <string>
#include <vector>

namespace snapvane {

// The cookies of a cookies.txt file, as curl, wget and browsers' extensions write it: a line a
// cookie of seven fields parted by tabs (domain, whether its subdomains get it too, path, whether
// only https does, when it expires in seconds since 1970 or 0 for the session, name, value; a
// missing seventh field is an empty value). Blank lines and lines starting with "#" are skipped,
// but for "#HttpOnly_" before a domain, which marks a cookie the page's scripts do not see.
// Cookies expired by now (seconds since 1970) are left out. Throws UsageError naming the file
// (as name) and the line for a line that is not a cookie; no message holds a cookie's value.
std::vector<Cookie> ReadCookieFile(std::istream& in, const std::string& name, long long now);

} // namespace snapvane
