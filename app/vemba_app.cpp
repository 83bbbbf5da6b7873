// Start of the program: the main window is created, given the program icon and shown; the
// signals a desktop session sends at log-out end it like "退出".
#include "app/vemba_app.h"

#include <cstdio>
#include <cstdlib>

#include <wx/toplevel.h>

#include "platform/session_end.h"
#include "resources/aaaa_icon.h"
#include "ui/exit_test_hook.h"
#include "ui/login_worker.h"
#include "ui/main_frame.h"

bool Vemba8021xClientApp::OnInit() {
    // The command line is not used, so the base class's parsing is not run.
    m_mainFrame = new Vemba8021xClientFrame(nullptr);
    m_mainFrame->SetIcon(AaaaIcon());
    m_mainFrame->Show(true);
    // From here the session's end goes through the window; a signal during start-up
    // still ends the program at once.
    vemba::WhenSessionEnds(&Vemba8021xClientApp::OnSessionEnd);
    return true;
}

namespace {

// How long the exit waits for a login worker still running once the windows are gone. A
// worker that was told to stop ends within milliseconds; this is only a bound.
constexpr long kWorkerEndLimitMs = 3000;

}  // namespace

int Vemba8021xClientApp::OnExit() {
    // The toolkit's clean-up frees what a worker's thread still uses on its way out (its
    // thread bookkeeping, logging and per-thread data), so it waits for the worker. A worker
    // still stuck after the bound could not be stopped: the program ends here, without the
    // clean-up it would trip over.
    if (!WaitLoginWorkersEnded(kWorkerEndLimitMs)) {
        std::fflush(nullptr);
        std::_Exit(0);
    }
    return wxApp::OnExit();
}

// As "退出": a run logs off (its address released, the settings already saved) and its
// teardown closes the window; without a run the window closes at once.
void Vemba8021xClientApp::OnSessionEnd() {
    auto* app = static_cast<Vemba8021xClientApp*>(wxTheApp);
    if (app == nullptr) return;
    if (Vemba8021xClientFrame* frame = app->MainFrame(); frame != nullptr) {
        if (ExitTestWaitMs()) {
            frame->Destroy();  // a test build's seam (ui/exit_test_hook.h)
        } else {
            frame->Close(false);
        }
    } else {
        app->ExitMainLoop();
    }
    // The window goes at the next idle time; a signal source is no toolkit event, so the
    // loop is woken for it, or it would wait for the next mouse move.
    app->WakeUpIdle();
}

int Vemba8021xClientApp::FilterEvent(wxEvent& event) {
    if (event.GetEventType() == wxEVT_CLOSE_WINDOW) {
        // The program's windows all carry its title; the toolkit's hidden helpers none.
        const auto* window = wxDynamicCast(event.GetEventObject(), wxTopLevelWindow);
        if (window != nullptr && !window->IsShown() && window->GetTitle().empty()) {
            auto& close = static_cast<wxCloseEvent&>(event);
            if (close.CanVeto()) close.Veto();
            return Event_Processed;
        }
    }
    return Event_Skip;
}
