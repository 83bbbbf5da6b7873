// The run clock of a real run: the steady clock, and sleeps that Wake() ends early.
#include "auth/login_clock.h"

namespace vemba {

std::chrono::milliseconds SteadyRunClock::Now() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

void SteadyRunClock::Sleep(std::chrono::milliseconds duration) {
    std::unique_lock lock(m_mutex);
    m_woken.wait_for(lock, duration, [this] { return m_wakePending; });
    m_wakePending = false;
}

void SteadyRunClock::Wake() {
    {
        std::lock_guard lock(m_mutex);
        m_wakePending = true;
    }
    m_woken.notify_all();
}

}  // namespace vemba
