#pragma once

#include <string>

// What the rest watcher's script (cli/rest/*.js) and the program agree on. The script is a function
// of its settings, which the program passes when it puts the script in a page: each of these is
// written here only.
namespace snapvane::rest {

// The script's message handler, the name it speaks to the program by.
inline constexpr const char* kHandlerName = "snapvaneRest";
// The handler the script asks the program by, and is answered: "frame ADDRESS" asks whether the
// engine gave up loading a frame's address (it failed, and no load of it is under way).
inline constexpr const char* kAskerName = "snapvaneRestAsk";
// Quiet needed after the last thing that happened (in a frame, or a resource the engine loaded),
// for what it started to show.
inline constexpr int kQuietMs = 100;
// How often a frame is checked after its load.
inline constexpr int kCheckMs = 50;
// How many checks in a row must find nothing before a frame is at rest: what the first set going
// (a font its layout asked for, which the engine starts loading a moment later) shows at the
// second.
inline constexpr int kCalmChecks = 2;
// An interval quicker than this that changes what is shown is a drawing under way, not a clock.
inline constexpr int kQuickIntervalMs = 250;

// The script's settings as a script's object, for a wait of at most limit_ms after the load.
inline std::string ScriptSettings(int limit_ms) {
    return "{handler: '" + std::string(kHandlerName) + "', asker: '" + kAskerName +
           "', limitMs: " + std::to_string(limit_ms) + ", quietMs: " + std::to_string(kQuietMs) +
           ", checkMs: " + std::to_string(kCheckMs) +
           ", calmChecks: " + std::to_string(kCalmChecks) +
           ", quickIntervalMs: " + std::to_string(kQuickIntervalMs) + "}";
}

} // namespace snapvane::rest
