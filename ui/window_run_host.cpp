// The windows as the host of a login run.
#include "ui/window_run_host.h"

#include <wx/event.h>

#include "platform/address_action.h"
#include "ui/login_worker.h"
#include "ui/main_frame.h"
#include "ui/notification_area.h"

// Copies what the worker needs out of the frame while on the GUI thread: the owner pointer with a
// watch on its life, the shared flag blocks, a record writer bound to the running dialog, and the
// DHCP commands split into argument vectors. m_runningDlg must be non-null here, since it is
// dereferenced at once.
RunWindows TakeRunWindows(Vemba8021xClientFrame& owner) {
    RunWindows w;
    w.owner = &owner;
    // Later calls reach owner only through this watch, which is handed to CallOnWindowAndWait and
    // PostToWindow.
    w.ownerLife = owner.m_life.Watch();
    w.ownerFlags = owner.m_flags;
    w.dialogFlags = owner.m_runningDlg->m_flags;
    w.record = RunRecordWriter(*owner.m_runningDlg);
    w.releaseCommand = vemba::SplitCommandLine(owner.m_dhcpCommands.release);
    w.renewCommand = vemba::SplitCommandLine(owner.m_dhcpCommands.renew);
    return w;
}

WindowRunHost::WindowRunHost(RunWindows windows, std::string device)
    : m_windows(std::move(windows)), m_device(std::move(device)) {}

void WindowRunHost::AppendLog(const std::string& text) { m_windows.record(wxString::FromUTF8(text)); }

void WindowRunHost::ReportMessage(const std::string& text, int level) {
    // A std::wstring crosses the threads: a wxString stays on the thread that made it.
    CallOnWindowAndWait(m_windows.ownerLife,
                        [owner = m_windows.owner, line = wxString::FromUTF8(text).ToStdWstring(), level] {
                            owner->ReportMessage(wxString(line), level);
                        });
}

void WindowRunHost::PostBalloon(const std::string& text) { Post(kBalloonNoticeId, text); }
void WindowRunHost::PostUpdateCheck(const std::string& text) { Post(kUpdateCheckNoticeId, text); }
// The network-check notice carries no text, so an empty string is posted.
void WindowRunHost::PostNetworkCheck() { Post(kNetworkCheckNoticeId, std::string()); }
// The flag is written through the shared flag block directly, without a trip to the GUI thread.
void WindowRunHost::ClearNetCheckOk() { m_windows.ownerFlags->netCheckOk = false; }
bool WindowRunHost::NetCheckOk() { return m_windows.ownerFlags->netCheckOk; }

// A stop counts when either the main window asked for one or the running dialog asked to
// disconnect.
bool WindowRunHost::StopRequested() {
    return m_windows.ownerFlags->stopRequested || m_windows.dialogFlags->disconnectRequested;
}

bool WindowRunHost::KeepOpen() { return m_windows.dialogFlags->keepOpen; }

void WindowRunHost::HideMainWindow() {
    CallOnWindowAndWait(m_windows.ownerLife, [owner = m_windows.owner] { owner->Hide(); });
}

void WindowRunHost::HideRunningWindow() {
    CallOnWindowAndWait(m_windows.ownerLife, [owner = m_windows.owner] {
        // The dialog may have been closed since TakeRunWindows, so it is checked again on the GUI
        // thread.
        if (owner->m_runningDlg != nullptr) HideOrIconise(*owner->m_runningDlg);
    });
}

void WindowRunHost::ReleaseAddress() {
    vemba::StartAddressAction(vemba::AddressAction::kRelease, m_device, m_windows.releaseCommand);
}

void WindowRunHost::RenewAddress() {
    vemba::StartAddressAction(vemba::AddressAction::kRenew, m_device, m_windows.renewCommand);
}

// The notice is queued for the main window from the GUI thread, and only while it lives.
void WindowRunHost::Post(int id, const std::string& text) {
    PostToWindow(m_windows.ownerLife, [owner = m_windows.owner, id, line = wxString::FromUTF8(text).ToStdWstring()] {
        // The event is created inside the lambda, so it is made and queued on the GUI thread;
        // wxQueueEvent takes ownership of it, so it is never deleted here.
        auto* event = new wxCommandEvent(wxEVT_MENU, id);
        event->SetString(wxString(line));
        wxQueueEvent(owner, event);
    });
}
