// The one way work from another thread reaches a window: the window holds a life token,
// and a call queued for the GUI thread runs only if the token still lives when it comes due.
#pragma once

#include <functional>
#include <memory>

class WindowLife {
public:
    // What a call carries along to find out whether its window is still there. Copies may be
    // made on any thread; the check itself happens on the GUI thread.
    using Ref = std::weak_ptr<const void>;

    WindowLife() = default;
    WindowLife(const WindowLife&) = delete;
    WindowLife& operator=(const WindowLife&) = delete;

    // Take it on the GUI thread (or before other threads can see the window end).
    Ref Watch() const { return m_token; }
    // GUI thread: calls still queued for the window are dropped from now on.
    void End() { m_token.reset(); }

private:
    std::shared_ptr<const void> m_token = std::make_shared<char>(0);
};

// Queues `fn` for the GUI thread; it runs there only while `life` lives. False when it was
// dropped at once (no application, or the program is shutting down).
bool PostToWindow(WindowLife::Ref life, std::function<void()> fn);

// Runs `fn` on the GUI thread while `life` lives and waits until it has run, been dropped,
// or the program started shutting down (GuiBridge::CallAndWait).
bool CallOnWindowAndWait(WindowLife::Ref life, std::function<void()> fn);
