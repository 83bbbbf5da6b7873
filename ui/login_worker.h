// The worker thread of one login run: runs the login over the selected adapter with the
// windows as its host, and hands the windows back to the user when the run is over.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

#include <wx/thread.h>

#include "auth/run_params.h"
#include "ui/window_run_host.h"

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

// One per run, shared by the main window and the worker of that run, so that either side
// may go first and a late word from an earlier run's worker never counts for a later run.
struct RunSync {
    // Set by the worker as the very last thing it does with the main window (after its
    // teardown has released m_threadLock).
    std::mutex lock;
    std::condition_variable changed;
    bool workerGone = false;

    void MarkWorkerGone();
    // Waits until the worker uses the main window no more; false when `limitMs` passed first.
    bool WaitWorkerGone(long limitMs);
};

// Waits until every login worker made in this process has ended, its thread included: the
// toolkit's own steps after Entry() as well. False when `limitMs` passed first. The program
// calls it before the toolkit's clean-up, which such a thread still uses on its way out
// when it outlived the windows' bounded wait.
bool WaitLoginWorkersEnded(long limitMs);

// Despite its name this is not the program's main thread: it is the worker of a login run.
// Detached: the thread object deletes itself when Entry returns, and its destructor
// carries out the teardown. Created, started and (on a failed start) deleted by the
// main window's OnConnect, on the GUI thread.
class VembaMainThread : public wxThread {
public:
    explicit VembaMainThread(Vemba8021xClientFrame& owner);
    ~VembaMainThread() override;

    // The run's parameters, captured from the saved settings; set before Run().
    void SetRunParams(vemba::RunParams params) { m_params = std::move(params); }
    // What the run needs of the windows, taken on the GUI thread once the running window
    // exists; set before Run().
    void SetRunWindows(RunWindows windows) { m_windows = std::move(windows); }

    // Thread-safe: ends the wait the run is in, so that a stop flag just set takes
    // effect at once.
    void WakeRun();

protected:
    ExitCode Entry() override;

private:
    void Teardown();

    vemba::RunParams m_params;         // the worker's own copy: the window may change its record
    RunWindows m_windows;
    std::shared_ptr<RunSync> m_sync;
    std::shared_ptr<wxCriticalSection> m_threadLock;  // the main window's, held as long as needed
    bool m_entered = false;            // Entry ran: only a run that ran has anything to tear down
    std::mutex m_runLock;              // guards m_run against WakeRun from the GUI thread
    vemba::LoginRun* m_run = nullptr;
};
