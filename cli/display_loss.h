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
    // end is called, on the main loop's thread, when after the loss the engine meets an error it
    // ends the program for (a page process it was starting as the server went cannot start), in
    // place of that end: it must end the program itself, without returning.
    void OnEngineFailure(std::function<void()> end);
    // Whether the server went away: from the moment the connection to it broke.
    bool Happened() const { return Gone(); }
    // Whether the X server of the display watched went away, looked at now: the connection may be
    // closed before any call of the toolkit's has found it so. While it is, nothing may make a
    // view, load a page or have the engine start a process (a page process cannot start without
    // its display, and the engine ends the program when one fails to start), nor talk to the
    // display more than it must. False when no display is watched.
    static bool Gone();
    // Gone, after a round trip to the server: it waits for the server's answer, or for the
    // connection to close. For when something else of the display's ended (a page process ends
    // when its own connection breaks), since the server's connections close one after the other.
    static bool GoneOnAsking();
    // The display's name (":99").
    const std::string& DisplayName() const { return name_; }

private:
    std::string name_;
};

} // namespace snapvane
