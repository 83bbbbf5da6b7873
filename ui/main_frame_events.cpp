// The main window's handlers of the worker's notices: balloon (4001), update check (4002)
// and network check (4003). Both HTTP exchanges run on background threads; what they
// learn is applied on the GUI thread, so the window never waits for the network.
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "net/network_check.h"
#include "net/update_check.h"
#include "platform/path_text.h"
#include "settings/ini_file.h"
#include "settings/settings_file.h"
#include "settings/text_bytes.h"
#include "ui/balloon.h"
#include "ui/desktop_services.h"
#include "ui/gui_bridge.h"
#include "ui/main_frame.h"
#include "ui/running_dlg.h"

namespace {

// Settings-file keys of the hosts the two checks talk to; each may carry ":port".
// A key that is present but empty turns that host off (an empty update host: no check).
constexpr const char* kKeyNetCheckHost1 = "netCheckHost1";
constexpr const char* kKeyNetCheckHost2 = "netCheckHost2";
constexpr const char* kKeyUpdateHost = "updateHost";

vemba::IniFile ReadSettingsFile(const wxString& path) {
    vemba::IniFile ini;
    ini.Load(vemba::PathFromWx(path));   // a missing or unreadable file leaves every default in place
    return ini;
}

std::vector<std::string> NetworkCheckHosts(const wxString& configPath) {
    const vemba::IniFile ini = ReadSettingsFile(configPath);
    std::vector<std::string> hosts = vemba::DefaultProbeHosts();
    if (auto host = ini.ReadText(kKeyNetCheckHost1)) hosts[0] = *host;
    if (auto host = ini.ReadText(kKeyNetCheckHost2)) hosts[1] = *host;
    return hosts;
}

}  // namespace

std::string UpdateCheckHost(const wxString& configPath) {
    const vemba::IniFile ini = ReadSettingsFile(configPath);
    return ini.ReadText(kKeyUpdateHost).value_or(vemba::kDefaultUpdateHost);
}

void Vemba8021xClientFrame::OnBalloonEvent(wxCommandEvent& event) {
    const wxString text = event.GetString();
    // The desktop's notification server, where one takes the notice; the balloon otherwise.
    if (m_desktopNotices != nullptr)
        m_desktopNotices->Send(text, [text] { ShowBalloonNotice(text); });
    else
        ShowBalloonNotice(text);
}

void Vemba8021xClientFrame::OnNetworkCheckEvent(wxCommandEvent&) {
    m_netCheckOk = false;
    // The worker waits for the newest check only: an older one still probing is called
    // off, so its late success cannot count for this one.
    if (m_netCheckCancel) m_netCheckCancel->store(true);
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    m_netCheckCancel = cancel;

    std::vector<std::string> hosts = NetworkCheckHosts(m_configPath);
    // The adapter of the current run (its byte form, captured when the run started):
    // only the authenticated port may answer the probes.
    const auto& device = m_settings.adapterDevice;
    std::string adapter(device.data(), strnlen(device.data(), device.size()));
    // The notice names the adapter as the list shows it (its description: on Windows the
    // device name is an NPF path), or by the readable form of the device's bytes.
    std::string label = vemba::ToValidUtf8(adapter);
    const int index = m_settings.adapterIndex;
    if (index >= 0 && static_cast<std::size_t>(index) < m_adapterDevices.size() &&
        m_adapterDevices[static_cast<std::size_t>(index)] == adapter &&
        static_cast<unsigned>(index) < m_adapterChoice->GetCount())
        label = m_adapterChoice->GetString(static_cast<unsigned>(index)).utf8_string();
    m_exchanges->Start(cancel, [this, cancel, life = m_life.Watch(), hosts = std::move(hosts),
                                adapter = std::move(adapter), label = std::move(label),
                                run = std::weak_ptr<RunSync>(m_runSync)] {
        vemba::HttpOptions options = vemba::ProbeOptions();
        options.cancel = cancel.get();
        options.bindDevice = adapter;
        const vemba::NetworkCheckResult result = vemba::RunNetworkCheck(hosts, options);
        if (!result.ok && !result.WentUnbound()) return;
        const std::string notice = vemba::UnboundCheckNotice(label, result);
        PostToWindow(life, [this, cancel, ok = result.ok, notice, run] {
            if (cancel->load()) return;
            if (!notice.empty()) NoteUnboundCheck(run, notice);
            if (ok) m_netCheckOk = true;
        });
    });
}

void Vemba8021xClientFrame::NoteUnboundCheck(const std::weak_ptr<RunSync>& run, const std::string& notice) {
    // Once a run: the run that asked is still the current one and has not been told yet.
    // Owner comparison, so a later run's record can never pass for an ended one's.
    auto sameRun = [](const std::weak_ptr<RunSync>& a, const std::weak_ptr<RunSync>& b) {
        return !a.owner_before(b) && !b.owner_before(a);
    };
    const std::weak_ptr<RunSync> current = m_runSync;
    if (m_runningDlg == nullptr || run.expired() || !sameRun(run, current) || sameRun(run, m_unboundNoticeRun))
        return;
    m_unboundNoticeRun = run;
    m_runningDlg->AppendLog(wxString::FromUTF8(notice));
}

void Vemba8021xClientFrame::OnUpdateCheckEvent(wxCommandEvent& event) {
    const std::string host = UpdateCheckHost(m_configPath);
    if (host.empty()) return;
    std::string form = vemba::BuildUpdateForm(event.GetString().utf8_string(), vemba::SystemDescription());

    auto cancel = std::make_shared<std::atomic<bool>>(false);
    m_exchanges->Start(cancel, [this, cancel, life = m_life.Watch(), host, form = std::move(form)] {
        vemba::HttpOptions options = vemba::UpdateCheckOptions();
        options.cancel = cancel.get();
        const vemba::UpdateAnswer answer = vemba::RunUpdateCheck(host, form, options);
        // A failed exchange leaves the stored announcement as it was.
        if (!answer.ok || cancel->load()) return;
        PostToWindow(life, [this, version = answer.newVersion, url = answer.updateUrl] {
            m_newVersion = version;
            m_updateUrl = wxString::FromUTF8(url);
            // Written here, on the GUI thread, like SaveSettings: the two never overlap.
            vemba::WriteUpdateAnnouncement(vemba::PathFromWx(m_configPath), version, url);
        });
    });
}
