// The program's main window: the hub that owns the settings and the run state, and the
// one channel (ReportMessage) through which every part of the program tells the user things.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/arrstr.h>
#include <wx/datetime.h>
#include <wx/string.h>
#include <wx/thread.h>

#include "auth/mac_address.h"
#include "ui/login_worker.h"
#include "platform/adapters.h"
#include "settings/settings_file.h"
#include "settings/user_settings.h"
#include "ui/background_exchanges.h"
#include "ui/desktop_services.h"
#include "ui/gui_frame.h"
#include "ui/window_life.h"

class MyTaskBarIcon;
class RunningDlgEx;
class VembaMainThread;
class wxSingleInstanceChecker;

// The status line's time stamp, "%i:%.2i:%.2i ": 9:05:07 gives "9:05:07 ".
wxString StatusTimeStamp(int hour, int minute, int second);

// The MAC box text, "%.2X:%.2X:%.2X:%.2X:%.2X:%.2X": 00:1A:2B:3C:4D:5E.
wxString MacColonText(const vemba::MacAddress& mac);
// The texts of the boxes "帮助" and "关于".
wxString UsageHelpText();
wxString DisclaimerText();
// True for an http, https or mailto address that is one plain argument; only such
// addresses are handed to the default browser (LaunchWebAddress refuses the rest).
bool IsSafeWebAddress(const wxString& address);
bool LaunchWebAddress(const wxString& address);

// Whether an announced download address may go to the browser. The announcement comes
// over plain HTTP, so anyone on the path could choose it: only a safe web address
// (IsSafeWebAddress) that is https, or http on the update service's own host
// (updateHost, as UpdateCheckHost gives it; its port does not matter), is offered.
bool IsDownloadAddress(const wxString& url, const std::string& updateHost);

// The update service's host, with an optional ":port": the settings file's updateHost,
// else the built-in one; empty when the settings turn the check off.
std::string UpdateCheckHost(const wxString& configPath);

// The main window's flags that the worker of a run polls without a lock.
struct MainWindowFlags {
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> netCheckOk{false};
};

class Vemba8021xClientFrame : public GUIFrame {
public:
    static constexpr std::size_t kAdapterSlots = 10;

    explicit Vemba8021xClientFrame(wxWindow* parent);
    ~Vemba8021xClientFrame() override;

    // Writes the local time stamp and `message` to the status line, then for level 1 shows
    // the notice box and for level 2 and above the serious-error box. Callable from any
    // thread: off the GUI thread the report is carried out there and the caller waits
    // until it is done (box closed), or until the program is shutting down.
    void ReportMessage(const wxString& message, int level);

    // Fills the adapter choice, m_adapterNames, m_adapterDevices and m_adapterMacs from the
    // capture devices, selects the saved adapter (userAdp, compared byte for byte) and shows
    // its MAC. False, keeping the earlier list, when no device can be listed.
    bool ListAdapters();
    // Reads the current MAC of `deviceName` into `slot`; a failure is reported at level 0
    // and leaves the slot as it was.
    bool QueryAdapterMac(const std::string& deviceName, vemba::MacAddress& slot);
    // Settings file and protected password into m_settings and the controls; false when
    // the file at m_configPath cannot be created or read.
    bool LoadSettings();
    // The controls into m_settings (with the byte forms a run uses), then into the settings
    // file and the protected password; start at logon follows the box. Always true.
    bool SaveSettings();
    // Makes the run leave its current wait at once (after a stop flag was set).
    void WakeRun();

    // State shared with the worker of a login run and with the running window. What the
    // worker reads off the GUI thread is held by shared pointers, so that a worker that
    // outlives the window (exit after the bounded wait) never reaches freed memory.
    VembaMainThread* m_thread = nullptr;
    const std::shared_ptr<wxCriticalSection> m_threadLock = std::make_shared<wxCriticalSection>();  // taken only by the worker's teardown
    vemba::UserSettings m_settings;
    std::array<vemba::MacAddress, kAdapterSlots> m_adapterMacs{};
    RunningDlgEx* m_runningDlg = nullptr;
    const std::shared_ptr<MainWindowFlags> m_flags = std::make_shared<MainWindowFlags>();
    std::atomic<bool>& m_stopRequested = m_flags->stopRequested;
    std::atomic<bool>& m_netCheckOk = m_flags->netCheckOk;
    wxArrayString m_adapterNames;                // device names as shown (stray bytes as U+FFFD)
    std::vector<std::string> m_adapterDevices;   // the same devices' names as bytes: what a run opens
    bool m_savedAdapterFound = false;  // the listing holds the saved adapter (userAdp)
    // Where ListAdapters gets the devices from; tests put a fixed list here.
    std::function<std::vector<vemba::AdapterInfo>(std::string& error, bool* moreThanMax)> m_adapterSource =
        [](std::string& error, bool* moreThanMax) { return vemba::FindCaptureAdapters(error, moreThanMax); };
    // Of the current (or last) run, shared with its worker so that either side may be gone first.
    std::shared_ptr<RunSync> m_runSync;
    // Ends when the window starts to go away: work queued for it by other threads is dropped.
    WindowLife m_life;
    // Set when the window was closed during a run: the teardown destroys it.
    bool m_exitAfterRun = false;
    // The settings file's DHCP commands for the run (empty: the tool search), read by OnConnect.
    vemba::AddressCommandLines m_dhcpCommands;
    // The remembered password could not be read at start (keyring locked or silent): the
    // empty password box stands for "unknown", and a save leaves the stored one alone until
    // the user types a new password or unticks "记住密码".
    bool m_storedPwUnread = false;

    // Start-up (run by the constructor): the settings path, the settings, the adapters,
    // the automatic login and the single-instance check.
    void RunStartup();
    wxString m_configDir;    // folder of the settings file, with a trailing '/'
    wxString m_configPath;   // the settings file "VembaClientConfig.ini"
    wxSingleInstanceChecker* m_instanceChecker = nullptr;   // none in a second copy
    long m_newVersion = 0;   // newest build announced by the update service
    wxString m_updateUrl;    // where to download it
    MyTaskBarIcon* m_taskBarIcon = nullptr;
    // The desktop's notification server, where the platform has one; notices go there
    // instead of the balloon window while a server takes them.
    std::unique_ptr<DesktopNoticeSender> m_desktopNotices;

    // The worker's notices (4001 balloon, 4002 update check, 4003 network check). The
    // checks run their HTTP exchanges in the background and apply the result here.
    void OnBalloonEvent(wxCommandEvent& event);
    void OnUpdateCheckEvent(wxCommandEvent& event);
    void OnNetworkCheckEvent(wxCommandEvent& event);

protected:
    // Builds the window and nothing else: no settings file, adapters, instance check or
    // tray icon. For tests of the layout and of ReportMessage.
    struct WithoutStartup {};
    Vemba8021xClientFrame(wxWindow* parent, WithoutStartup);

    // The menu item "◆立即下载最新版◆": opens m_updateUrl in the browser.
    virtual void OnDownloadUpdate(wxCommandEvent& event);

    // The exchanges of the two checks; called off and waited for by the destructor.
    std::unique_ptr<BackgroundExchanges> m_exchanges = std::make_unique<BackgroundExchanges>();

    void OnClose(wxCloseEvent& event) override;
    void OnConnect(wxCommandEvent& event) override;
    void OnRefreshAdapters(wxCommandEvent& event) override;
    void OnHelp(wxCommandEvent& event) override;
    void OnAbout(wxCommandEvent& event) override;
    void OnHomepage(wxCommandEvent& event) override;
    void OnMail(wxCommandEvent& event) override;
    void OnAdapterChoice(wxCommandEvent& event) override;
    void OnExit(wxCommandEvent& event) override;
    void OnExitButton(wxCommandEvent& event) override;

private:
    // Close and exit: at once without a run; during a run, stop it ("关闭返回") and let its
    // teardown destroy the window. `canWait` false (a close that cannot be refused)
    // destroys now and the destructor waits for the worker.
    void CloseOrEndRun(bool canWait);
    // First step of the destructor: stops a run still going and waits (bounded) until
    // its worker no longer uses this window.
    void EndRunAtDestruction();
    void ConnectNotificationEvents();
    // Reads the stored announcement and adds the menu "【发现新版本】" for a newer build
    // whose address may be offered; returns the note on a newer build that is not
    // offered (empty otherwise), for the status line once start-up has reported.
    wxString ReadUpdateInformation();
    // Installs the tray icon and reports that the program is ready.
    void FinishStartup();
    // The destructor's part for start-up's objects and the background exchanges.
    void ShutDownStartupParts();
    BackgroundExchanges::CancelFlag m_netCheckCancel;   // of the newest network check
    // Adds the line on a network check that could not keep to the run's adapter to the
    // run record, once per run; m_unboundNoticeRun is the run that has been told.
    void NoteUnboundCheck(const std::weak_ptr<RunSync>& run, const std::string& notice);
    std::weak_ptr<RunSync> m_unboundNoticeRun;
    // The GUI-thread part of ReportMessage.
    void ShowReport(const wxString& message, int level);
};
