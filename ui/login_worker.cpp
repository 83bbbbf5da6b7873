// The worker of a login run: the run itself over the capture link, and the teardown that
// destroys the running window and brings the main window back.
#include "ui/login_worker.h"

#include <chrono>

#include "auth/login_clock.h"
#include "auth/login_run.h"
#include "platform/pcap_link.h"
#include "ui/main_frame.h"
#include "ui/running_dlg.h"
#include "ui/window_run_host.h"

namespace {

// The workers whose thread has not ended yet. Never destroyed: a worker may end after the
// program's exit has begun.
struct WorkerCount {
    std::mutex lock;
    std::condition_variable changed;
    int running = 0;
};

WorkerCount& Workers() {
    static auto* workers = new WorkerCount;
    return *workers;
}

void CountWorkerEnded() {
    WorkerCount& w = Workers();
    {
        std::lock_guard<std::mutex> guard(w.lock);
        --w.running;
    }
    w.changed.notify_all();
}

// Destroyed as the worker's thread ends, after everything the toolkit does once Entry()
// has returned (the thread object's deletion among it).
struct WorkerThreadEnd {
    bool armed = false;
    ~WorkerThreadEnd() {
        if (armed) CountWorkerEnded();
    }
};
thread_local WorkerThreadEnd t_workerThreadEnd;

}  // namespace

bool WaitLoginWorkersEnded(long limitMs) {
    WorkerCount& w = Workers();
    std::unique_lock<std::mutex> guard(w.lock);
    return w.changed.wait_for(guard, std::chrono::milliseconds(limitMs), [&w] { return w.running == 0; });
}

void RunSync::MarkWorkerGone() {
    {
        std::lock_guard<std::mutex> guard(lock);
        workerGone = true;
    }
    changed.notify_all();
}

bool RunSync::WaitWorkerGone(long limitMs) {
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, std::chrono::milliseconds(limitMs), [this] { return workerGone; });
}

VembaMainThread::VembaMainThread(Vemba8021xClientFrame& frame)
    : wxThread(wxTHREAD_DETACHED), m_sync(frame.m_runSync), m_threadLock(frame.m_threadLock) {
    std::lock_guard<std::mutex> guard(Workers().lock);
    ++Workers().running;
}

VembaMainThread::~VembaMainThread() {
    if (m_entered) {
        Teardown();  // the thread's end counts it as ended
    } else {
        CountWorkerEnded();  // never ran: deleted by its creator or by the toolkit
    }
}

void VembaMainThread::WakeRun() {
    std::lock_guard<std::mutex> guard(m_runLock);
    if (m_run != nullptr) m_run->Wake();
}

wxThread::ExitCode VembaMainThread::Entry() {
    m_entered = true;
    t_workerThreadEnd.armed = true;

    vemba::PcapLink link;
    vemba::SteadyRunClock clock;
    WindowRunHost host(m_windows, m_params.device);
    vemba::LoginRun run(m_params, link, clock, host);
    {
        std::lock_guard<std::mutex> guard(m_runLock);
        m_run = &run;
    }
    run.Run();
    {
        std::lock_guard<std::mutex> guard(m_runLock);
        m_run = nullptr;
    }
    return nullptr;
}

// Each window change is carried out on the GUI thread, in order, and the worker waits
// for it; none of them touches a main window that has gone. When the program is shutting
// down the GUI thread no longer serves these calls: they are dropped, and the main window,
// which waits (bounded) for MarkWorkerGone in its destructor, cleans up what is left.
// Everything this thread itself reads is its own or shared with it.
void VembaMainThread::Teardown() {
    const std::shared_ptr<RunSync> sync = m_sync;
    const std::shared_ptr<wxCriticalSection> threadLock = m_threadLock;
    const RunWindows w = m_windows;
    auto onGui = [&w](auto fn) { CallOnWindowAndWait(w.ownerLife, [owner = w.owner, fn] { fn(*owner); }); };
    {
        wxCriticalSectionLocker locker(*threadLock);
        onGui([](Vemba8021xClientFrame& f) {
            if (f.m_runningDlg != nullptr) f.m_runningDlg->Destroy();
            f.m_runningDlg = nullptr;
        });
        // No translation lookup here: the toolkit's lookup is not safe off the GUI thread,
        // and without a catalogue it gives the text back unchanged.
        onGui([](Vemba8021xClientFrame& f) { f.ReportMessage(wxString(L"网络连接已经断开"), 0); });
        w.ownerFlags->stopRequested = true;
        onGui([](Vemba8021xClientFrame& f) {
            // A main window that is waiting to close stays hidden: the user asked to leave.
            if (f.m_exitAfterRun) return;
            f.Show();
            f.Raise();
        });
        onGui([](Vemba8021xClientFrame& f) {
            f.m_thread = nullptr;
            // Deferred destruction: the window goes once pending events are done, and its
            // destructor waits the moment it takes this thread to release the lock.
            if (f.m_exitAfterRun) f.Destroy();
        });
    }
    sync->MarkWorkerGone();
}
