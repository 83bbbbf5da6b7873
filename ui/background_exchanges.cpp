// The main window's HTTP exchanges in the background: threads tracked so they can be
// called off and joined, finished ones collected as new ones start.
#include "ui/background_exchanges.h"

#include <algorithm>
#include <system_error>

BackgroundExchanges::BackgroundExchanges() = default;

BackgroundExchanges::~BackgroundExchanges() {
    CancelAndJoin();
}

bool BackgroundExchanges::Start(CancelFlag cancel, std::function<void()> work) {
    if (m_closed || !cancel) return false;
    ReapFinished();
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread;
    try {
        thread = std::thread([work = std::move(work), done] {
            work();
            done->store(true);
        });
    } catch (const std::system_error&) {
        return false;   // out of threads: the exchange is simply not made
    }
    m_tasks.push_back({std::move(thread), std::move(cancel), std::move(done)});
    return true;
}

void BackgroundExchanges::CancelAndJoin() {
    m_closed = true;
    for (Task& task : m_tasks) task.cancel->store(true);
    for (Task& task : m_tasks)
        if (task.thread.joinable()) task.thread.join();
    m_tasks.clear();
}

std::size_t BackgroundExchanges::Running() const {
    return static_cast<std::size_t>(
        std::count_if(m_tasks.begin(), m_tasks.end(), [](const Task& t) { return !t.done->load(); }));
}

void BackgroundExchanges::ReapFinished() {
    for (Task& task : m_tasks)
        if (task.done->load() && task.thread.joinable()) task.thread.join();
    std::erase_if(m_tasks, [](const Task& t) { return !t.thread.joinable(); });
}
