#pragma once

#include "rules/page_recipe.h"

#include <string>

namespace snapvane {

// What of a page's recipe shapes its files, as the report's settings column holds it: each
// setting as "option=value" in the options' own words, in a fixed order, those left at their
// defaults by options added later left out:
// "quality=80 grayscale=no progressive=no pane=640x480 thumb=120x90 capture-at=rest
// rest-limit=3000 delay=0", with target-ssim=S or max-bytes=N in place of quality=N, format=FORMAT
// (but for jpeg) and optimize=yes after progressive when given, no rest-limit when pages are taken
// at their load, then scale=N, full-page=yes, selector=..., javascript=...,
// style=..., hide=..., color-scheme=dark, user-agent=..., header=NAME,NAME..., cookies=FILE and
// proxy=URL when given, and wait-for=EXPRESSION at the end when there is one. A value holding a
// blank, a double quote or a backslash is written in double quotes, with those two escaped by a
// backslash; the expression to wait for is written as it is, the rest of the text.
// No secret is in it: the headers by their names, the cookies by their file, a proxy's password
// as ***. What bounds a page (its timeout) and the address are no part of it.
std::string FileSettings(const PageRecipe& recipe);

// How the recipe differs, setting by setting, from the one a report's row was made with (the
// row's settings, as FileSettings wrote them, this version or an earlier one), for a message:
// "--quality 30 (the report's files: 80), --grayscale yes (the report's files: no)" (then_name
// says whose the earlier settings are); "" when they are the same.
std::string SettingsDifference(const PageRecipe& now, const std::string& then,
                               const std::string& then_name = "the report's files");

} // namespace snapvane
