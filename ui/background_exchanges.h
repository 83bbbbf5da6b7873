// The main window's HTTP exchanges in the background: one thread each, every one with a
// cancel flag, all called off and waited for when the window goes away.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class BackgroundExchanges {
public:
    using CancelFlag = std::shared_ptr<std::atomic<bool>>;

    BackgroundExchanges();
    ~BackgroundExchanges();   // CancelAndJoin
    BackgroundExchanges(const BackgroundExchanges&) = delete;
    BackgroundExchanges& operator=(const BackgroundExchanges&) = delete;

    // Runs `work` on a thread of its own. `cancel` is the flag that the exchange polls
    // (HttpOptions::cancel); CancelAndJoin raises it. False when no thread could be
    // started (then `work` does not run) or after CancelAndJoin.
    bool Start(CancelFlag cancel, std::function<void()> work);

    // Raises every cancel flag, waits until every thread has ended (a cancelled exchange
    // ends within about 50 ms) and refuses later starts. Call on the owner's thread.
    void CancelAndJoin();

    // Exchanges started and not yet ended.
    std::size_t Running() const;

private:
    struct Task {
        std::thread thread;
        CancelFlag cancel;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void ReapFinished();

    std::vector<Task> m_tasks;
    bool m_closed = false;   // after CancelAndJoin
};
