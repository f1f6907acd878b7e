#pragma once

#include <functional>

namespace snapvane::test {

// Runs the default main context's loop for about ms milliseconds.
void Pump(int ms);
// Runs the default main context's loop until done() or timeout_ms; returns done().
bool PumpUntil(const std::function<bool()>& done, int timeout_ms = 10000);

} // namespace snapvane::test
