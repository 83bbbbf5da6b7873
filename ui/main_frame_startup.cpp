// Start-up of the main window: settings path, settings and adapters, automatic login,
// the single-instance notice, the worker's notice events, the new-version menu, the tray
// icon and the ready report; and the matching shutdown.
#include <string>

#include <wx/log.h>
#include <wx/menu.h>
#include <wx/snglinst.h>

#include "ui/login_worker.h"
#include "build_config.h"
#include "settings/settings_file.h"
#include "platform/app_folder.h"
#include "ui/gui_bridge.h"
#include "ui/main_frame.h"
#include "ui/task_bar_icon.h"

namespace {

// The name other copies of the program look for.
const wchar_t* const kInstanceName = L"Vemba8021xClientApp";

}  // namespace

bool IsDownloadAddress(const wxString& url) {
    // A download is a web page or file: the mail handler has no business with it.
    return IsSafeWebAddress(url) && !url.Lower().StartsWith(wxT("mailto:"));
}

void Vemba8021xClientFrame::RunStartup() {
    // Beside the program when it may write there, else the user's configuration folder.
    m_configDir = wxT("./");
    const std::string dir = vemba::SettingsDirectory();
    // File names are kept in the file-name encoding, which also carries bytes that are
    // not UTF-8; fn_str() gives them back unchanged.
    if (!dir.empty()) m_configDir = wxString(dir.c_str(), *wxConvFileName);
    m_configPath = m_configDir + wxString::FromAscii(vemba::kSettingsFileName);

    LoadSettings();
    ListAdapters();

    // Automatic login, exactly as if the user had pressed "连接".
    if (m_settings.userIsAutoLnk && m_settings.userIsRmPw && m_savedAdapterFound) {
        wxCommandEvent connect(wxEVT_NULL, 0);
        OnConnect(connect);
    }

    {
        // A home folder that cannot take the lock file only means that no second copy is
        // detected; the toolkit's own error windows for it would just confuse the user.
        wxLogNull quiet;
        m_instanceChecker = new wxSingleInstanceChecker(kInstanceName);
    }
    if (m_instanceChecker->IsAnotherRunning()) {
        delete m_instanceChecker;
        m_instanceChecker = nullptr;
        ReportMessage(_(L"已经有一个 Vemba 802.1x Client 在运行中"), 1);
    }
}

void Vemba8021xClientFrame::ConnectNotificationEvents() {
    Bind(wxEVT_MENU, &Vemba8021xClientFrame::OnBalloonEvent, this, kBalloonNoticeId);
    Bind(wxEVT_MENU, &Vemba8021xClientFrame::OnUpdateCheckEvent, this, kUpdateCheckNoticeId);
    Bind(wxEVT_MENU, &Vemba8021xClientFrame::OnNetworkCheckEvent, this, kNetworkCheckNoticeId);
}

void Vemba8021xClientFrame::ReadUpdateInformation() {
    long newVersion = 0;
    std::string updateUrl;
    if (!vemba::ReadUpdateAnnouncement(std::string(m_configPath.fn_str()), newVersion, updateUrl)) return;
    m_updateUrl = wxString::FromUTF8(updateUrl);
    m_newVersion = newVersion;
    if (m_newVersion <= vemba::build::kBuildNumber) return;

    auto* menu = new wxMenu();
    wxMenuItem* item = menu->Append(wxID_ANY, _(L"◆立即下载最新版◆"), wxEmptyString, wxITEM_NORMAL);
    m_menubar->Append(menu, _(L"【发现新版本】"));
    SetMenuBar(m_menubar);
    Bind(wxEVT_MENU, &Vemba8021xClientFrame::OnDownloadUpdate, this, item->GetId());
}

void Vemba8021xClientFrame::FinishStartup() {
    m_taskBarIcon = CreateTrayIcon(this);
    ReportMessage(wxString::Format(_(L"启动就绪, 内部版本号:%d"), vemba::build::kBuildNumber), 0);
}

void Vemba8021xClientFrame::OnDownloadUpdate(wxCommandEvent&) {
    // The address came from the network: only a web address goes to the browser.
    if (IsDownloadAddress(m_updateUrl)) LaunchWebAddress(m_updateUrl);
}

void Vemba8021xClientFrame::ShutDownStartupParts() {
    // From here on nothing may be carried out on this window any more: release a worker
    // that waits for the GUI thread, and drop calls still queued for it.
    GuiBridge::SetShuttingDown(true);
    m_exchanges->CancelAndJoin();
    delete m_taskBarIcon;
    m_taskBarIcon = nullptr;
    delete m_instanceChecker;
    m_instanceChecker = nullptr;
}
