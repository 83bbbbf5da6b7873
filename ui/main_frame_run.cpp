// Starting a login run from the main window, waking it on a stop, and leaving the
// program while a run exists without leaving the port logged on.
#include <wx/intl.h>

#include "platform/path_text.h"
#include "resources/aaaa_icon.h"
#include "settings/text_bytes.h"
#include "ui/exit_test_hook.h"
#include "ui/gui_bridge.h"
#include "ui/login_worker.h"
#include "ui/main_frame.h"
#include "ui/running_dlg.h"

namespace {

wxString Tr(const wchar_t* text) {
    return wxGetTranslation(wxString(text));
}

// How long the main window's destructor waits for a worker still using it: the run
// reacts to a stop at once (every wait is woken), so this is only a bound.
constexpr long kWorkerGoneLimitMs = 10000;

}  // namespace

void Vemba8021xClientFrame::OnConnect(wxCommandEvent&) {
    // One run at a time: a second "连接" (possible in the moment before an automatic
    // login's worker hides this window) brings the running window forward instead.
    if (m_thread != nullptr) {
        if (m_runningDlg != nullptr) {
            m_runningDlg->Show();
            m_runningDlg->Raise();
        }
        return;
    }

    if (m_adapterChoice->GetSelection() == wxNOT_FOUND) {
        ReportMessage(Tr(L"无可用网卡, 请检查：\n"
                         L"1. 是否正确安装网卡驱动（有没有“本地连接”？）\n"
                         L"2. 是否安装已经安装WinPcap，第一次安装后要重启系统"),
                      3);
        return;
    }

    m_stopRequested = false;
    m_runSync = std::make_shared<RunSync>();  // this run's own: an earlier worker keeps its own
    auto* thread = new VembaMainThread(*this);
    m_thread = thread;
    if (thread->Create() != wxTHREAD_NO_ERROR) {
        ReportMessage(Tr(L"创建线程失败1"), 3);
        delete thread;  // never started: its destructor has nothing to tear down
        m_thread = nullptr;
        m_runSync.reset();
        return;
    }

    SaveSettings();
    thread->SetRunParams(vemba::RunParamsFor(m_settings));
    m_dhcpCommands = vemba::ReadAddressCommandLines(vemba::PathFromWx(m_configPath));

    m_runningDlg = new RunningDlgEx(nullptr);
    m_runningDlg->SetIcon(AaaaIcon());
    m_runningDlg->m_runLogEnabled = m_settings.isRunLog;
    m_runningDlg->m_logDir = m_configDir;
    m_runningDlg->SetOnStopRequested([this] { WakeRun(); });
    thread->SetRunWindows(TakeRunWindows(*this));

    if (thread->Run() != wxTHREAD_NO_ERROR) {
        ReportMessage(Tr(L"创建线程失败2"), 3);
        m_runningDlg->Destroy();
        m_runningDlg = nullptr;
        delete thread;
        m_thread = nullptr;
        m_runSync.reset();
        return;
    }

    m_runningDlg->Show();
    Hide();
}

void Vemba8021xClientFrame::WakeRun() {
    // m_thread is cleared on this thread by the teardown before the worker object goes.
    if (m_thread != nullptr) m_thread->WakeRun();
}

void Vemba8021xClientFrame::CloseOrEndRun(bool canWait) {
    if (m_thread == nullptr) {
        Destroy();
        return;
    }
    // A run exists: it uses this window until its teardown is over. Ask it to stop as
    // "关闭返回" does (logging off when on line), and let the teardown's last step
    // destroy the window. Both windows go out of sight at once.
    m_exitAfterRun = true;
    if (m_runningDlg != nullptr) {
        m_runningDlg->m_keepOpen = false;
        m_runningDlg->m_disconnectRequested = true;
        m_runningDlg->Hide();
    }
    WakeRun();
    Hide();
    // A close that cannot be refused (the session ends) destroys the window now; the
    // destructor then waits for the worker.
    if (!canWait) Destroy();
}

void Vemba8021xClientFrame::EndRunAtDestruction() {
    m_life.End();
    if (m_thread != nullptr) {
        if (m_runningDlg != nullptr) {
            m_runningDlg->m_keepOpen = false;
            m_runningDlg->m_disconnectRequested = true;
        }
        m_stopRequested = true;
        WakeRun();
    }
    // From here the GUI thread serves the worker no more: its waiting calls return, its
    // teardown skips the window work, and it soon lets go of this window.
    GuiBridge::SetShuttingDown(true);
    if (m_runSync) m_runSync->WaitWorkerGone(ExitTestWaitMs().value_or(kWorkerGoneLimitMs));
    if (m_runningDlg != nullptr) {
        m_runningDlg->Destroy();
        m_runningDlg = nullptr;
    }
    m_thread = nullptr;
}
