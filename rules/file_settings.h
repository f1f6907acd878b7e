#pragma once

#include "rules/batch_options.h"

#include <string>

namespace snapvane {

// The settings that shape a page's files, as the report's settings column holds them, each as
// "option=value" in the options' own words:
// "quality=80 grayscale=no progressive=no pane=640x480 thumb=120x90 capture-at=rest
// rest-limit=3000 delay=0", with target-ssim=S or max-bytes=N in place of quality=N, no rest-limit
// when pages are taken at their load, and wait-for=EXPRESSION at the end when there is one.
// What bounds a run (the timeout, the memory limit, the jobs) and where its files go are no part
// of it.
std::string FileSettings(const BatchOptions& options);

// How the settings now differ from those a report's row was made with, for a message:
// "--quality 30 (the report's files: 80), --grayscale yes (the report's files: no)"; "" when they
// are the same.
std::string SettingsDifference(const std::string& now, const std::string& then);

} // namespace snapvane
