// Session end on Windows: log-off and shutdown reach the program as WM_QUERYENDSESSION and
// WM_ENDSESSION, which wxMSW hands to the application object as wxEVT_QUERY_END_SESSION and
// wxEVT_END_SESSION; a console's Ctrl+C, Ctrl+Break or close comes through a control handler
// on a thread of its own and is passed to the GUI thread.
#include "platform/session_end.h"

#include <wx/app.h>
#include <wx/event.h>
#include <wx/evtloop.h>
#include <wx/toplevel.h>
#include <windows.h>

#include <chrono>
#include <utility>

namespace vemba {
namespace {

// How long the session's end may wait for a login run to log off: Windows shows its "this
// program is preventing shutdown" screen after about five seconds.
constexpr std::chrono::milliseconds kLogoffGrace{3000};

std::function<void()>& Handler() {
    static std::function<void()> handler;  // lives as long as the program
    return handler;
}

BOOL WINAPI OnConsoleControl(DWORD) {
    if (wxTheApp == nullptr) return FALSE;
    wxTheApp->CallAfter([] {
        if (Handler()) Handler()();
    });
    return TRUE;
}

}  // namespace

void WhenSessionEnds(std::function<void()> onEnd) {
    Handler() = std::move(onEnd);
    if (wxTheApp == nullptr) return;
    static bool asked = false;  // one session end, one call (both messages come)
    wxTheApp->Bind(wxEVT_QUERY_END_SESSION, [](wxCloseEvent& event) {
        // The session may end: the program does not veto it, and starts its own ending now.
        if (!asked && Handler()) {
            asked = true;
            Handler()();
        }
        event.Skip(false);
    });
    wxTheApp->Bind(wxEVT_END_SESSION, [](wxCloseEvent& event) {
        if (!asked && Handler()) {
            asked = true;
            Handler()();
        }
        // Windows ends the process once this message is answered: a login run gets a short
        // time to send its log-off while the GUI thread keeps serving it.
        const auto until = std::chrono::steady_clock::now() + kLogoffGrace;
        while (!wxTopLevelWindows.empty() && std::chrono::steady_clock::now() < until) {
            if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) {
                loop->YieldFor(wxEVT_CATEGORY_ALL);
            } else {
                MSG message;
                while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                    TranslateMessage(&message);
                    DispatchMessageW(&message);
                }
            }
            wxTheApp->ProcessPendingEvents();  // the worker's hand-overs (CallAfter)
            wxTheApp->ProcessIdle();           // windows destroyed meanwhile go now
            ::Sleep(10);
        }
        event.Skip(false);
    });
    SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
}

}  // namespace vemba
