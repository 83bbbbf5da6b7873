// The login run's view of time: a monotonic clock and waits that a stop can cut short.
#pragma once

#include <chrono>

namespace vemba {

class RunClock {
public:
    virtual ~RunClock() = default;
    // Monotonic time since an arbitrary origin.
    virtual std::chrono::milliseconds Now() = 0;
    // Waits `duration`, or less when Wake() is called meanwhile.
    virtual void Sleep(std::chrono::milliseconds duration) = 0;
    // Thread-safe: ends the Sleep in progress, or the next one if none is.
    virtual void Wake() = 0;
};

}  // namespace vemba
