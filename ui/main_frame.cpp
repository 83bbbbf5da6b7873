// The main window: its size, its exit handlers and the status-line and message-box reports.
#include "ui/main_frame.h"
#include "ui/window_fit.h"

#include <string>

#include <wx/intl.h>
#include <wx/sizer.h>

#include "ui/gui_bridge.h"
#include "ui/message_box.h"

namespace {

const wxSize kDesignSize(314, 375);
constexpr long kFixedStyle = wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX | wxTAB_TRAVERSAL;

}  // namespace

wxString StatusTimeStamp(int hour, int minute, int second) {
    return wxString::Format(_(L"%i:%.2i:%.2i "), hour, minute, second);
}

Vemba8021xClientFrame::Vemba8021xClientFrame(wxWindow* parent)
    : Vemba8021xClientFrame(parent, WithoutStartup{}) {
    // The worker's notices are bound before anything can start a run (automatic login)
    // or hold start-up in a modal box, so that none of them is lost.
    ConnectNotificationEvents();
    RunStartup();
    const wxString updateNote = ReadUpdateInformation();
    FinishStartup();
    // After the ready report, which would otherwise replace it before anyone saw it.
    if (!updateNote.empty()) ReportMessage(updateNote, 0);
}

Vemba8021xClientFrame::Vemba8021xClientFrame(wxWindow* parent, WithoutStartup)
    : GUIFrame(parent, wxID_ANY, _(L"Vemba 802.1x Client"), wxDefaultPosition, kDesignSize, kFixedStyle) {
    GuiBridge::SetShuttingDown(false);

    // Fonts and themes can make the controls need more room than the designed 314x375
    // (GTK's widgets are taller than the classic ones): grow to what the layout needs
    // so that nothing is clipped. Without a resize border the window keeps that one size.
    wxSize size = kDesignSize;
    size.IncTo(GetSizer()->ComputeFittingWindowSize(this));
    SetSize(size);
    Layout();
    Centre(wxBOTH);
    KeepClientSize(*this);
}

Vemba8021xClientFrame::~Vemba8021xClientFrame() {
    EndRunAtDestruction();
    ShutDownStartupParts();
}

void Vemba8021xClientFrame::OnClose(wxCloseEvent& event) {
    if (m_thread != nullptr && event.CanVeto()) event.Veto();  // the window goes when the run has ended
    CloseOrEndRun(event.CanVeto());
}

void Vemba8021xClientFrame::OnExit(wxCommandEvent&) {
    CloseOrEndRun(true);
}

void Vemba8021xClientFrame::OnExitButton(wxCommandEvent& event) {
    OnExit(event);
}

void Vemba8021xClientFrame::ReportMessage(const wxString& message, int level) {
    if (wxThread::IsMain()) {
        ShowReport(message, level);
        return;
    }
    // A std::wstring copy crosses the threads: the caller's wxString stays on its own thread.
    GuiBridge::CallAndWait([this, text = message.ToStdWstring(), level] { ShowReport(wxString(text), level); });
}

void Vemba8021xClientFrame::ShowReport(const wxString& message, int level) {
    const wxDateTime now = wxDateTime::Now();
    m_statusBar->SetStatusText(StatusTimeStamp(now.GetHour(), now.GetMinute(), now.GetSecond()) + message, 0);
    if (level == 1) {
        ShowMessageBox(_(L"提示: ") + message, _(L"Vemba 802.1x Client - 一般提示"));
    } else if (level >= 2) {
        ShowMessageBox(_(L"严重错误: ") + message, _(L"Vemba 802.1x Client - 严重错误"));
    }
}
