// Builds the running window's controls and sizers, and gives it its behaviour: the
// stop buttons, hiding instead of closing, and the record lines from the worker.
#include "ui/running_dlg.h"
#include "ui/window_fit.h"

#include <string>

#include <wx/intl.h>
#include <wx/settings.h>
#include <wx/sizer.h>

#include "build_config.h"
#include "platform/path_text.h"
#include "ui/gui_bridge.h"
#include "ui/notification_area.h"
#include "platform/app_folder.h"
#include "settings/run_log.h"

namespace {

// A fixed text after the translation lookup. The texts are wide literals, so they do
// not depend on the process's 8-bit locale (the toolkit leaves it at "C").
wxString Tr(const wchar_t* text) {
    return wxGetTranslation(wxString(text));
}

}  // namespace

RunningDlg::RunningDlg(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                       const wxSize& size, long style)
    : wxFrame(parent, id, title, pos, size, style, wxT("frame")) {
    SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));

    m_statusBar = CreateStatusBar(1, wxSTB_SIZEGRIP, wxID_ANY, wxT("status_line"));

    auto* mainSizer = new wxBoxSizer(wxVERTICAL);

    // In a box sizer wxEXPAND overrides an alignment across the sizer's direction, and
    // wx checks for such pairs; the overridden alignments are left out, which lays the
    // controls out the same.
    auto* topRow = new wxBoxSizer(wxHORIZONTAL);
    m_logLabel = new wxStaticText(this, wxID_ANY, Tr(wxT("运行记录↓")), wxDefaultPosition, wxDefaultSize, 0,
                                  wxT("staticText"));
    m_logLabel->Wrap(-1);
    topRow->Add(m_logLabel, 0, wxALL | wxEXPAND, 5);

    const wxString host = wxString::FromUTF8(vemba::build::kHomepageHost);
    const wxString mail = wxString::FromUTF8(vemba::build::kContactMail);
    m_homepageLink = new wxHyperlinkCtrl(this, wxID_ANY, host, wxT("https://") + host, wxDefaultPosition,
                                         wxDefaultSize, wxHL_DEFAULT_STYLE, wxT("hyperlink"));
    topRow->Add(m_homepageLink, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    m_mailLink = new wxHyperlinkCtrl(this, wxID_ANY, mail, wxT("mailto:") + mail, wxDefaultPosition,
                                     wxDefaultSize, wxHL_DEFAULT_STYLE, wxT("hyperlink"));
    topRow->Add(m_mailLink, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    mainSizer->Add(topRow, 0, wxALIGN_CENTER_HORIZONTAL, 5);

    m_logText = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                               wxTE_MULTILINE | wxTE_READONLY, wxDefaultValidator, wxT("text"));
    mainSizer->Add(m_logText, 1, wxALL | wxEXPAND, 5);

    auto* buttonRow = new wxBoxSizer(wxHORIZONTAL);
    m_disconnectButton = new wxButton(this, kDisconnectButtonId, Tr(wxT("断开连接")), wxDefaultPosition,
                                      wxDefaultSize, 0, wxDefaultValidator, wxT("button"));
    buttonRow->Add(m_disconnectButton, 0, wxALL | wxALIGN_CENTER, 5);
    m_closeReturnButton = new wxButton(this, kCloseReturnButtonId, Tr(wxT("关闭返回")), wxDefaultPosition,
                                       wxDefaultSize, 0, wxDefaultValidator, wxT("button"));
    buttonRow->Add(m_closeReturnButton, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    m_minimizeButton = new wxButton(this, kMinimizeButtonId, Tr(wxT("最小化")), wxDefaultPosition, wxDefaultSize,
                                    0, wxDefaultValidator, wxT("button"));
    buttonRow->Add(m_minimizeButton, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    mainSizer->Add(buttonRow, 0, wxALIGN_CENTER_HORIZONTAL, 5);

#ifdef __WXMSW__
    m_logText->SetMaxLength(0);  // lift the native multi-line box's 32 KB limit
#endif  // GTK's multi-line box has no limit to lift (and rejects the call)
    m_logText->SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT));
    m_logText->SetBackgroundColour(wxColour(239, 239, 239));

    SetSizer(mainSizer);
    Layout();
    Centre(wxBOTH);

    ConnectEvents(true);
}

RunningDlg::~RunningDlg() {
    ConnectEvents(false);
}

void RunningDlg::ConnectEvents(bool connect) {
    using Handler = void (RunningDlg::*)(wxCommandEvent&);
    const struct {
        Handler handler;
        int id;
    } buttons[] = {{&RunningDlg::OnDisconnect, kDisconnectButtonId},
                   {&RunningDlg::OnCloseReturn, kCloseReturnButtonId},
                   {&RunningDlg::OnMinimize, kMinimizeButtonId}};
    if (connect) {
        Bind(wxEVT_CLOSE_WINDOW, &RunningDlg::OnClose, this);
        for (const auto& b : buttons) Bind(wxEVT_BUTTON, b.handler, this, b.id);
    } else {
        Unbind(wxEVT_CLOSE_WINDOW, &RunningDlg::OnClose, this);
        for (const auto& b : buttons) Unbind(wxEVT_BUTTON, b.handler, this, b.id);
    }
}

RunningDlgEx::RunningDlgEx(wxWindow* parent)
    : RunningDlg(parent, wxID_ANY, wxT("Vemba 802.1x Client"), wxDefaultPosition, wxSize(314, 271),
                 wxDEFAULT_FRAME_STYLE | wxTAB_TRAVERSAL),
      m_logDir(wxT("./")),
      m_timeFormat(wxGetTranslation(vemba::kTimeStampFormat)),
      m_dateFormat(wxGetTranslation(vemba::kDateStampFormat)) {
    // The run log lives beside the settings file; the main window gives its own folder.
    m_logDir = vemba::PathToWx(vemba::SettingsDirectory());
    Bind(wxEVT_SHOW, &RunningDlgEx::OnShowChanged, this);

    // GTK's fonts can make the label and the two links wider than the designed 314
    // pixels: open at least as wide as the top row needs, so no link is cut off.
    wxSize size = GetSize();
    size.IncTo(wxSize(GetSizer()->ComputeFittingWindowSize(this).x, 0));
    if (size != GetSize()) {
        SetSize(size);
        Layout();
        Centre(wxBOTH);
    }
    KeepClientSize(*this);
}

RunningDlgEx::~RunningDlgEx() {
    m_life.End();
}

RunRecordWriter::RunRecordWriter(const RunningDlgEx& window)
    : m_life(window.Life()), m_window(const_cast<RunningDlgEx*>(&window)), m_toFile(window.m_runLogEnabled),
      m_dir(vemba::PathFromWx(window.m_logDir)), m_timeFormat(window.m_timeFormat.ToStdWstring()),
      m_dateFormat(window.m_dateFormat.ToStdWstring()) {}

void RunRecordWriter::operator()(const wxString& text) const {
    if (m_window == nullptr) return;
    const vemba::LocalTime now = vemba::ReadLocalTime();
    const wxString timeStamp = wxString::Format(wxString(m_timeFormat), now.hour, now.minute, now.second);
    const wxString dateStamp = wxString::Format(wxString(m_dateFormat), now.year, now.month, now.day);

    // The window line goes over to the GUI thread and this thread waits for it, so
    // lines appear in the order of the calls.
    CallOnWindowAndWait(m_life, [window = m_window, line = (timeStamp + text + wxT("\n")).ToStdWstring()] {
        window->AddRecordLine(wxString(line));
    });

    // A line that cannot be written is silently missing from the file; the next line
    // tries again.
    if (m_toFile)
        vemba::AppendRunLogLine(m_dir, dateStamp.utf8_string(), timeStamp.utf8_string(), text.utf8_string());
}

void RunningDlgEx::AddRecordLine(const wxString& line) {
    m_logText->AppendText(line);
    m_logText->ShowPosition(m_logText->GetLastPosition());
}

bool RunningDlgEx::Show(bool show) {
    m_wantShown = show;
    return RunningDlg::Show(show);
}

// wxGTK marks a frame shown again when the map notice of an earlier Show() arrives
// after a Hide() (the worker may hide the window moments after the main window showed
// it); the window then goes back to the state last asked for.
void RunningDlgEx::OnShowChanged(wxShowEvent& event) {
    event.Skip();
    if (event.IsShown() && !m_wantShown) Hide();
}

void RunningDlgEx::TellStopRequested() {
    if (m_onStopRequested) m_onStopRequested();
}

void RunningDlgEx::OnDisconnect(wxCommandEvent&) {
    m_disconnectRequested = true;
    TellStopRequested();
}

void RunningDlgEx::OnCloseReturn(wxCommandEvent&) {
    m_keepOpen = false;
    m_disconnectRequested = true;
    TellStopRequested();
}

// Out of sight into the tray; without a notification area the window is iconised, so
// the user keeps a way back to "断开连接".
void RunningDlgEx::OnMinimize(wxCommandEvent&) {
    HideOrIconise(*this);
}

// The close request is consumed: the window only hides (or is iconised, as above), and it
// is destroyed by the worker's teardown at the end of the run.
void RunningDlgEx::OnClose(wxCloseEvent&) {
    HideOrIconise(*this);
    if (m_disconnectRequested) {
        m_keepOpen = false;
        m_disconnectRequested = true;
        TellStopRequested();
    }
}
