// Start-up of the main window: settings path, settings and adapters, automatic login,
// the single-instance notice, the worker's notice events, the new-version menu, the tray
// icon and the ready report; and the matching shutdown.
#include <string>

#include <wx/log.h>
#include <wx/menu.h>
#include <wx/snglinst.h>

#include "ui/login_worker.h"
#include "build_config.h"
#include "net/http_client.h"
#include "settings/settings_file.h"
#include "platform/app_folder.h"
#include "platform/path_text.h"
#include "ui/gui_bridge.h"
#include "ui/main_frame.h"
#include "ui/task_bar_icon.h"

namespace {

// The name other copies of the program look for.
const wchar_t* const kInstanceName = L"Vemba8021xClientApp";

wxString DownloadRefusedNote() {
    return _(L"新版本的下载地址不可信(只接受 https 地址或更新服务器上的 http 地址), 不提供下载");
}

std::string LowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The host of the address after "scheme://", compared without regard to case and port;
// empty when its authority is no host with an optional numeric port. The authority ends
// at the first '/', '?' or '#', and a "user@" in front of the host ends at its last '@',
// as a browser reads it: in "http://update.host@other.host/" the host is other.host.
std::string AddressHost(const wxString& url, std::size_t schemeLength) {
    std::string authority = url.Mid(schemeLength).utf8_string();
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const std::size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
    std::string host;
    unsigned port = 0;
    return vemba::SplitHostPort(authority, host, port) ? LowerAscii(host) : std::string();
}

}  // namespace

bool IsDownloadAddress(const wxString& url, const std::string& updateHost) {
    // A download is a web page or file: the mail handler has no business with it.
    if (!IsSafeWebAddress(url)) return false;
    const wxString lower = url.Lower();
    if (lower.StartsWith(wxT("https://"))) return true;
    const wxString http(wxT("http://"));
    if (!lower.StartsWith(http)) return false;
    // Plain http is as trustworthy as the announcement itself only on the update host:
    // whoever could change the page there could change the announcement as well.
    std::string serviceHost;
    unsigned servicePort = 0;
    if (!vemba::SplitHostPort(updateHost, serviceHost, servicePort)) return false;
    const std::string host = AddressHost(url, http.length());
    return !host.empty() && host == LowerAscii(serviceHost);
}

void Vemba8021xClientFrame::RunStartup() {
    // Beside the program when it may write there, else the user's configuration folder.
    m_configDir = wxT("./");
    const std::string dir = vemba::SettingsDirectory();
    if (!dir.empty()) m_configDir = vemba::PathToWx(dir);
    m_configPath = m_configDir + wxString::FromAscii(vemba::kSettingsFileName);

    LoadSettings();
    ListAdapters();

    {
        // A home folder that cannot take the lock file only means that no second copy is
        // detected; the toolkit's own error windows for it would just confuse the user.
        wxLogNull quiet;
        m_instanceChecker = new wxSingleInstanceChecker(kInstanceName);
    }
    const bool anotherCopy = m_instanceChecker->IsAnotherRunning();
    if (anotherCopy) {
        delete m_instanceChecker;
        m_instanceChecker = nullptr;
        ReportMessage(_(L"已经有一个 Vemba 802.1x Client 在运行中"), 1);
    }

    // Automatic login, exactly as if the user had pressed "连接"; never in a second copy,
    // whose run would send Start and Logoff against the first one's on the same adapter,
    // and never with a remembered password that could not be read: an empty one would
    // only fail, and the save at the start of the run must not be taken for the user's
    // own change.
    const bool autoLogin = !anotherCopy && m_settings.userIsAutoLnk && m_settings.userIsRmPw && m_savedAdapterFound;
    if (m_storedPwUnread) {
        ReportMessage(autoLogin ? _(L"无法读取保存的密码(密钥环被锁定或无响应), 本次不自动登录")
                                : _(L"无法读取保存的密码(密钥环被锁定或无响应)"),
                      1);
    } else if (autoLogin) {
        wxCommandEvent connect(wxEVT_NULL, 0);
        OnConnect(connect);
    }
}

void Vemba8021xClientFrame::ConnectNotificationEvents() {
    Bind(wxEVT_MENU, &Vemba8021xClientFrame::OnBalloonEvent, this, kBalloonNoticeId);
    Bind(wxEVT_MENU, &Vemba8021xClientFrame::OnUpdateCheckEvent, this, kUpdateCheckNoticeId);
    Bind(wxEVT_MENU, &Vemba8021xClientFrame::OnNetworkCheckEvent, this, kNetworkCheckNoticeId);
}

wxString Vemba8021xClientFrame::ReadUpdateInformation() {
    long newVersion = 0;
    std::string updateUrl;
    if (!vemba::ReadUpdateAnnouncement(vemba::PathFromWx(m_configPath), newVersion, updateUrl)) return wxString();
    m_updateUrl = wxString::FromUTF8(updateUrl);
    m_newVersion = newVersion;
    if (m_newVersion <= vemba::build::kBuildNumber) return wxString();
    // The stored values stay as they came; only the offer depends on the address.
    if (!IsDownloadAddress(m_updateUrl, UpdateCheckHost(m_configPath))) return DownloadRefusedNote();

    auto* menu = new wxMenu();
    wxMenuItem* item = menu->Append(wxID_ANY, _(L"◆立即下载最新版◆"), wxEmptyString, wxITEM_NORMAL);
    m_menubar->Append(menu, _(L"【发现新版本】"));
    SetMenuBar(m_menubar);
    Bind(wxEVT_MENU, &Vemba8021xClientFrame::OnDownloadUpdate, this, item->GetId());
    return wxString();
}

void Vemba8021xClientFrame::FinishStartup() {
    // Before the tray icon, whose failure box may hold start-up while notices come in.
    m_desktopNotices = ConnectDesktopNotices();
    m_taskBarIcon = CreateTrayIcon(this);
    ReportMessage(wxString::Format(_(L"启动就绪, 内部版本号:%d"), vemba::build::kBuildNumber), 0);
}

void Vemba8021xClientFrame::OnDownloadUpdate(wxCommandEvent&) {
    // An update check of this session may have replaced the address the menu was made for.
    if (IsDownloadAddress(m_updateUrl, UpdateCheckHost(m_configPath)))
        LaunchWebAddress(m_updateUrl);
    else
        ReportMessage(DownloadRefusedNote(), 0);
}

void Vemba8021xClientFrame::ShutDownStartupParts() {
    // From here on nothing may be carried out on this window any more: release a worker
    // that waits for the GUI thread, and drop calls still queued for it.
    GuiBridge::SetShuttingDown(true);
    m_exchanges->CancelAndJoin();
    delete m_taskBarIcon;
    m_taskBarIcon = nullptr;
    m_desktopNotices.reset();
    delete m_instanceChecker;
    m_instanceChecker = nullptr;
}
