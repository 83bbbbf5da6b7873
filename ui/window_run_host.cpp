// The windows as the host of a login run.
#include "ui/window_run_host.h"

#include <wx/event.h>

#include "platform/address_action.h"
#include "ui/login_worker.h"
#include "ui/main_frame.h"
#include "ui/running_dlg.h"

WindowRunHost::WindowRunHost(Vemba8021xClientFrame& owner, WindowLife::Ref ownerLife, const std::string& device)
    : m_owner(owner), m_ownerLife(std::move(ownerLife)), m_dialog(*owner.m_runningDlg), m_device(device),
      m_releaseCommand(vemba::SplitCommandLine(owner.m_dhcpCommands.release)),
      m_renewCommand(vemba::SplitCommandLine(owner.m_dhcpCommands.renew)) {}

// The running window hands the line to the GUI thread itself and writes the run log.
void WindowRunHost::AppendLog(const std::string& text) { m_dialog.AppendLog(wxString::FromUTF8(text)); }

void WindowRunHost::ReportMessage(const std::string& text, int level) {
    m_owner.ReportMessage(wxString::FromUTF8(text), level);
}

void WindowRunHost::PostBalloon(const std::string& text) { Post(kBalloonNoticeId, text); }
void WindowRunHost::PostUpdateCheck(const std::string& text) { Post(kUpdateCheckNoticeId, text); }
void WindowRunHost::PostNetworkCheck() { Post(kNetworkCheckNoticeId, std::string()); }
void WindowRunHost::ClearNetCheckOk() { m_owner.m_netCheckOk = false; }
bool WindowRunHost::NetCheckOk() { return m_owner.m_netCheckOk; }

bool WindowRunHost::StopRequested() { return m_owner.m_stopRequested || m_dialog.m_disconnectRequested; }
bool WindowRunHost::KeepOpen() { return m_dialog.m_keepOpen; }

void WindowRunHost::HideMainWindow() {
    CallOnWindowAndWait(m_ownerLife, [&frame = m_owner] { frame.Hide(); });
}

void WindowRunHost::HideRunningWindow() {
    CallOnWindowAndWait(m_ownerLife, [&frame = m_owner] {
        if (frame.m_runningDlg != nullptr) frame.m_runningDlg->Hide();
    });
}

void WindowRunHost::ReleaseAddress() {
    vemba::StartAddressAction(vemba::AddressAction::kRelease, m_device, m_releaseCommand);
}

void WindowRunHost::RenewAddress() {
    vemba::StartAddressAction(vemba::AddressAction::kRenew, m_device, m_renewCommand);
}

void WindowRunHost::Post(int id, const std::string& text) {
    auto* event = new wxCommandEvent(wxEVT_MENU, id);
    event->SetString(wxString::FromUTF8(text));
    wxQueueEvent(&m_owner, event);
}
