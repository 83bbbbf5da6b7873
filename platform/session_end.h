// The desktop session asking the program to end (at log-out, shutdown or from a terminal).
#pragma once

#include <functional>

namespace vemba {

// Calls `onEnd` on the GUI thread, from the toolkit's event loop (also inside a modal
// box's loop), each time the session asks the program to end: SIGTERM, SIGINT or SIGHUP
// on Linux. Call once, on the GUI thread, before the event loop runs.
void WhenSessionEnds(std::function<void()> onEnd);

}  // namespace vemba
