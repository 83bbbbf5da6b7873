// The worker of a login run: the windows as the run's host, the run itself, and the
// teardown that destroys the running window and brings the main window back.
#include "auth/vemba_main_thread.h"

#include <chrono>
#include <string>

#include <wx/event.h>

#include "auth/login_clock.h"
#include "auth/login_run.h"
#include "auth/run_host.h"
#include "net/dhcp_action.h"
#include "net/pcap_link.h"
#include "ui/gui_bridge.h"
#include "ui/main_frame.h"
#include "ui/running_dlg.h"

void RunSync::MarkWorkerStarted() {
    std::lock_guard<std::mutex> guard(lock);
    workerGone = false;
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

namespace {

// The windows as seen by the run. Window work goes to the GUI thread and waits for it
// (GuiBridge::CallAndWait, which gives up when the program is shutting down); notices
// are posted as command events that nobody waits for.
class WindowRunHost : public vemba::RunHost {
public:
    WindowRunHost(Vemba8021xClientFrame& owner, std::shared_ptr<RunSync> sync)
        : m_owner(owner), m_dialog(*owner.m_runningDlg), m_sync(std::move(sync)),
          m_device(owner.m_settings.adapterDevice.data()), m_releaseCommand(vemba::SplitCommandLine(owner.m_dhcpCommands.release)),
          m_renewCommand(vemba::SplitCommandLine(owner.m_dhcpCommands.renew)) {}

    // The running window hands the line to the GUI thread itself and writes the run log.
    void AppendLog(const std::string& text) override { m_dialog.AppendLog(wxString::FromUTF8(text)); }
    void ReportMessage(const std::string& text, int level) override {
        m_owner.ReportMessage(wxString::FromUTF8(text), level);
    }
    void PostBalloon(const std::string& text) override { Post(kBalloonNoticeId, text); }
    void PostUpdateCheck(const std::string& text) override { Post(kUpdateCheckNoticeId, text); }
    void PostNetworkCheck() override { Post(kNetworkCheckNoticeId, std::string()); }
    void ClearNetCheckOk() override { m_owner.m_netCheckOk = false; }
    bool NetCheckOk() override { return m_owner.m_netCheckOk; }

    bool StopRequested() override { return m_owner.m_stopRequested || m_dialog.m_disconnectRequested; }
    bool KeepOpen() override { return m_dialog.m_keepOpen; }

    void HideMainWindow() override {
        OnGuiThread([](Vemba8021xClientFrame& frame) { frame.Hide(); });
    }
    void HideRunningWindow() override {
        OnGuiThread([](Vemba8021xClientFrame& frame) {
            if (frame.m_runningDlg != nullptr) frame.m_runningDlg->Hide();
        });
    }

    void ReleaseAddress() override {
        vemba::StartAddressAction(vemba::AddressAction::kRelease, m_device, m_releaseCommand);
    }
    void RenewAddress() override { vemba::StartAddressAction(vemba::AddressAction::kRenew, m_device, m_renewCommand); }

private:
    void Post(int id, const std::string& text) {
        auto* event = new wxCommandEvent(wxEVT_MENU, id);
        event->SetString(wxString::FromUTF8(text));
        wxQueueEvent(&m_owner, event);
    }

    template <typename Fn>
    void OnGuiThread(Fn fn) {
        GuiBridge::CallAndWait([&owner = m_owner, sync = m_sync, fn] {
            if (sync->frameAlive) fn(owner);
        });
    }

    Vemba8021xClientFrame& m_owner;
    RunningDlgEx& m_dialog;  // lives until the teardown, which comes after the run
    std::shared_ptr<RunSync> m_sync;
    std::string m_device;
    std::vector<std::string> m_releaseCommand;  // empty: the first DHCP tool found
    std::vector<std::string> m_renewCommand;
};

}  // namespace

VembaMainThread::VembaMainThread(Vemba8021xClientFrame& frame)
    : wxThread(wxTHREAD_DETACHED), owner(frame), m_sync(frame.m_runSync) {}

VembaMainThread::~VembaMainThread() {
    if (m_entered) Teardown();
}

void VembaMainThread::WakeRun() {
    std::lock_guard<std::mutex> guard(m_runLock);
    if (m_run != nullptr) m_run->Wake();
}

wxThread::ExitCode VembaMainThread::Entry() {
    m_entered = true;
    mode = owner.m_settings.loginMode;

    vemba::PcapLink link;
    vemba::SteadyRunClock clock;
    WindowRunHost host(owner, m_sync);
    vemba::LoginRun run(owner.m_settings, link, clock, host);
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
// for it. When the program is shutting down the GUI thread no longer serves these
// calls: they are dropped, and the main window, which waits for MarkWorkerGone in its
// destructor, cleans up what is left.
void VembaMainThread::Teardown() {
    Vemba8021xClientFrame& frame = owner;
    const std::shared_ptr<RunSync> sync = m_sync;
    auto onGui = [&frame, sync](auto fn) {
        GuiBridge::CallAndWait([&frame, sync, fn] {
            if (sync->frameAlive) fn(frame);
        });
    };
    {
        wxCriticalSectionLocker locker(frame.m_threadLock);
        onGui([](Vemba8021xClientFrame& f) {
            if (f.m_runningDlg != nullptr) f.m_runningDlg->Destroy();
            f.m_runningDlg = nullptr;
        });
        // No translation lookup here: the toolkit's lookup is not safe off the GUI thread,
        // and without a catalogue it gives the text back unchanged.
        frame.ReportMessage(wxString(L"网络连接已经断开"), 0);
        frame.m_stopRequested = true;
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
