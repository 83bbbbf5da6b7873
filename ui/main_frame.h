// The program's main window: the hub that owns the settings and the run state, and the
// one channel (ReportMessage) through which every part of the program tells the user things.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>

#include <wx/arrstr.h>
#include <wx/datetime.h>
#include <wx/string.h>
#include <wx/thread.h>

#include "auth/mac_address.h"
#include "settings/user_settings.h"
#include "ui/gui_frame.h"

class RunningDlgEx;
class VembaMainThread;

// The status line's time stamp, "%i:%.2i:%.2i ": 9:05:07 gives "9:05:07 ".
wxString StatusTimeStamp(int hour, int minute, int second);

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

    // State shared with the worker of a login run and with the running window.
    VembaMainThread* m_thread = nullptr;
    wxCriticalSection m_threadLock;  // taken only by the worker's teardown
    vemba::UserSettings m_settings;
    std::array<vemba::MacAddress, kAdapterSlots> m_adapterMacs{};
    RunningDlgEx* m_runningDlg = nullptr;
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_netCheckOk{false};
    wxArrayString m_adapterNames;

protected:
    void OnClose(wxCloseEvent& event) override;
    void OnExit(wxCommandEvent& event) override;
    void OnExitButton(wxCommandEvent& event) override;

private:
    // The GUI-thread part of ReportMessage.
    void ShowReport(const wxString& message, int level);
};
