// Hands work from any thread to the GUI thread: fire-and-forget posts and calls that
// wait until the GUI thread has run them, without ever dead-locking at shutdown.
#pragma once

#include <functional>

class GuiBridge {
public:
    // Queues `fn` to run on the GUI thread after everything queued before it. Returns
    // false (and drops `fn`) when there is no application or the program is shutting down.
    // A queued call that comes due after shutdown has begun is dropped too.
    static bool Post(std::function<void()> fn);

    // Runs `fn` on the GUI thread and returns true once it has run. On the GUI thread it
    // runs at once; elsewhere it is queued like Post and the caller waits. Returns false
    // as soon as the program is shutting down (then `fn` may never run), so a worker is
    // never left waiting for a GUI thread that has stopped serving it.
    static bool CallAndWait(std::function<void()> fn);

    // Set by the main window while it is being destroyed (true) and when it is built (false).
    static void SetShuttingDown(bool shuttingDown);
    static bool IsShuttingDown();
};
