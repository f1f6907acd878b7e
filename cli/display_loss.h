#pragma once

#include <functional>
#include <string>

namespace snapvane {

// Tells when the X server of the toolkit's display goes away (killed, crashed). Left to itself,
// the toolkit would end the program at once, saying nothing, with the last pages' rows and the
// contact sheet not written. Watched, the toolkit's and the engine's calls on the display do
// nothing from then on, and the batch can stop in good order. One at a time; made once the
// toolkit has started. A display that is not an X one is not watched.
class DisplayLoss {
public:
    DisplayLoss();
    ~DisplayLoss();
    DisplayLoss(const DisplayLoss&) = delete;
    DisplayLoss& operator=(const DisplayLoss&) = delete;

    // lost is called once, from the main loop, after the server went away (if it has not yet).
    void OnLost(std::function<void()> lost);
    // Whether the server went away: from the moment the connection to it broke.
    bool Happened() const;
    // The display's name (":99").
    const std::string& DisplayName() const { return name_; }

private:
    std::string name_;
};

} // namespace snapvane
