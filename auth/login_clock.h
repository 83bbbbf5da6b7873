// The run clock of a real run: the steady clock, and sleeps that Wake() ends early.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "auth/run_clock.h"

namespace vemba {

class SteadyRunClock : public RunClock {
public:
    std::chrono::milliseconds Now() override;
    void Sleep(std::chrono::milliseconds duration) override;
    void Wake() override;

private:
    std::mutex m_mutex;
    std::condition_variable m_woken;
    bool m_wakePending = false;
};

}  // namespace vemba
