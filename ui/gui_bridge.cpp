// Posts through the application's CallAfter queue, which keeps the callers' order and is
// safe to fill from any thread; waiters sleep on one condition variable that both a
// finished call and the start of shutdown wake.
#include "ui/gui_bridge.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <wx/app.h>
#include <wx/thread.h>

namespace {

std::mutex g_mutex;
std::condition_variable g_changed;
std::atomic<bool> g_shuttingDown{false};

}  // namespace

bool GuiBridge::Post(std::function<void()> fn) {
    wxAppConsole* app = wxTheApp;
    if (app == nullptr || g_shuttingDown.load()) return false;
    app->CallAfter([fn = std::move(fn)] {
        if (!g_shuttingDown.load()) fn();
    });
    return true;
}

bool GuiBridge::CallAndWait(std::function<void()> fn) {
    if (wxThread::IsMain()) {
        fn();
        return true;
    }
    auto done = std::make_shared<bool>(false);  // guarded by g_mutex
    const bool queued = Post([fn = std::move(fn), done] {
        fn();
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            *done = true;
        }
        g_changed.notify_all();
    });
    if (!queued) return false;
    std::unique_lock<std::mutex> lock(g_mutex);
    g_changed.wait(lock, [&] { return *done || g_shuttingDown.load(); });
    return *done;
}

void GuiBridge::SetShuttingDown(bool shuttingDown) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_shuttingDown.store(shuttingDown);
    }
    g_changed.notify_all();
}

bool GuiBridge::IsShuttingDown() {
    return g_shuttingDown.load();
}
