// The worker thread of one login run: runs the login over the selected adapter with the
// windows as its host, and hands the windows back to the user when the run is over.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

#include <wx/thread.h>

class Vemba8021xClientFrame;

namespace vemba {
class LoginRun;
}

// Ids of the notices the worker posts to the main window (command events of the
// menu-command type): a balloon with its text, the update check with its form text,
// and the network check.
inline constexpr int kBalloonNoticeId = 4001;
inline constexpr int kUpdateCheckNoticeId = 4002;
inline constexpr int kNetworkCheckNoticeId = 4003;

// Shared by the main window and the worker of its run, so that either side may go first.
struct RunSync {
    // GUI thread only: false once the main window is being destroyed. Calls the worker
    // queued for the GUI thread look at it before touching the window.
    bool frameAlive = true;

    // Cleared when a worker is started, set by the worker as the very last thing it does
    // with the main window (after its teardown has released m_threadLock).
    std::mutex lock;
    std::condition_variable changed;
    bool workerGone = true;

    void MarkWorkerStarted();
    void MarkWorkerGone();
    // Waits until no worker uses the main window any more; false when `limitMs` passed first.
    bool WaitWorkerGone(long limitMs);
};

// Detached: the thread object deletes itself when Entry returns, and its destructor
// carries out the teardown. Created, started and (on a failed start) deleted by the
// main window's OnConnect.
class VembaMainThread : public wxThread {
public:
    explicit VembaMainThread(Vemba8021xClientFrame& owner);
    ~VembaMainThread() override;

    // Thread-safe: ends the wait the run is in, so that a stop flag just set takes
    // effect at once instead of at the next poll.
    void WakeRun();

    Vemba8021xClientFrame& owner;
    int mode = 0;  // login mode the run begins with

protected:
    ExitCode Entry() override;

private:
    void Teardown();

    std::shared_ptr<RunSync> m_sync;
    bool m_entered = false;          // Entry ran: only a run that ran has anything to tear down
    std::mutex m_runLock;            // guards m_run against WakeRun from the GUI thread
    vemba::LoginRun* m_run = nullptr;
};
