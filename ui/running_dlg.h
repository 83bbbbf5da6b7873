// The running window: its generated layout (RunningDlg) and its behaviour during a
// login run (RunningDlgEx): stop flags for the worker, the record and the run log.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include <wx/button.h>
#include <wx/frame.h>
#include <wx/hyperlink.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>

#include "ui/window_life.h"

// Fixed ids of the buttons "断开连接", "关闭返回" and "最小化".
inline constexpr int kDisconnectButtonId = 1000;
inline constexpr int kCloseReturnButtonId = 1001;
inline constexpr int kMinimizeButtonId = 1002;

class RunningDlg : public wxFrame {
public:
    RunningDlg(wxWindow* parent, wxWindowID id = wxID_ANY,
               const wxString& title = wxT("Vemba 802.1x Client"),
               const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(314, 271),
               long style = wxDEFAULT_FRAME_STYLE | wxTAB_TRAVERSAL);
    ~RunningDlg() override;

protected:
    wxStatusBar* m_statusBar;
    wxStaticText* m_logLabel;
    wxHyperlinkCtrl* m_homepageLink;
    wxHyperlinkCtrl* m_mailLink;
    wxTextCtrl* m_logText;
    wxButton* m_disconnectButton;
    wxButton* m_closeReturnButton;
    wxButton* m_minimizeButton;

    virtual void OnClose(wxCloseEvent& event) { event.Skip(); }
    virtual void OnDisconnect(wxCommandEvent& event) { event.Skip(); }
    virtual void OnCloseReturn(wxCommandEvent& event) { event.Skip(); }
    virtual void OnMinimize(wxCommandEvent& event) { event.Skip(); }

private:
    // Binds (true) or unbinds (false) the four connections, so the destructor undoes
    // exactly what the constructor made.
    void ConnectEvents(bool connect);
};

class RunningDlgEx;

// The stop flags of the running window. The window and the worker of its run each hold
// them, so they live as long as either does.
struct RunningWindowFlags {
    std::atomic<bool> disconnectRequested{false};
    std::atomic<bool> keepOpen{true};
};

// Writes record lines of a run: everything it needs is copied out of the window on the GUI
// thread, so a worker that holds it never reaches into a window that has gone.
class RunRecordWriter {
public:
    RunRecordWriter() = default;
    explicit RunRecordWriter(const RunningDlgEx& window);

    // One time-stamped line in the window (handed to the GUI thread and waited for, dropped
    // when the window is gone) and, when the run log is on, in "RunLog.txt".
    void operator()(const wxString& text) const;

private:
    WindowLife::Ref m_life;
    RunningDlgEx* m_window = nullptr;   // touched only on the GUI thread while m_life lives
    bool m_toFile = false;
    std::string m_dir;
    std::wstring m_timeFormat;
    std::wstring m_dateFormat;
};

class RunningDlgEx : public RunningDlg {
public:
    explicit RunningDlgEx(wxWindow* parent);
    ~RunningDlgEx() override;

    // Adds one time-stamped line to the record and, when the run log is on, to
    // "RunLog.txt". Callable from the worker thread while the window exists; returns once
    // the line is in the window (or at once when the program is shutting down).
    void AppendLog(const wxString& text) { RunRecordWriter(*this)(text); }

    // GUI thread: the line, stamp included, at the end of the record.
    void AddRecordLine(const wxString& line);

    // Called on the GUI thread right after a button or the close box has set a stop
    // flag, so that the run can leave the wait it is in at once.
    void SetOnStopRequested(std::function<void()> onStop) { m_onStopRequested = std::move(onStop); }

    // Remembers the state asked for, so that a window hidden right after being shown
    // stays hidden when the X server's late map notice arrives.
    bool Show(bool show = true) override;

    // Set by the handlers on the GUI thread, polled by the worker thread.
    const std::shared_ptr<RunningWindowFlags> m_flags = std::make_shared<RunningWindowFlags>();
    std::atomic<bool>& m_disconnectRequested = m_flags->disconnectRequested;
    std::atomic<bool>& m_keepOpen = m_flags->keepOpen;
    // Written once by the main window before the worker thread starts.
    bool m_runLogEnabled = false;
    // Directory of "RunLog.txt" with a trailing separator.
    wxString m_logDir;

protected:
    void OnClose(wxCloseEvent& event) override;
    void OnDisconnect(wxCommandEvent& event) override;
    void OnCloseReturn(wxCommandEvent& event) override;
    void OnMinimize(wxCommandEvent& event) override;

    WindowLife::Ref Life() const { return m_life.Watch(); }

private:
    friend class RunRecordWriter;
    void TellStopRequested();
    void OnShowChanged(wxShowEvent& event);

    // Ended by the destructor on the GUI thread: a record line still queued for a
    // window that is gone is dropped instead of touching freed memory.
    WindowLife m_life;
    // The stamp formats after the translation lookup, read once on the GUI thread.
    wxString m_timeFormat;
    wxString m_dateFormat;
    std::function<void()> m_onStopRequested;
    bool m_wantShown = false;
};
