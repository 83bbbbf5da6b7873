// Start of the program: the main window is created, given the program icon and shown; the
// signals a desktop session sends at log-out end it like "退出".
#include "app/vemba_app.h"

#include "platform/session_end.h"
#include "resources/aaaa_icon.h"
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

// As "退出": a run logs off (its address released, the settings already saved) and its
// teardown closes the window; without a run the window closes at once.
void Vemba8021xClientApp::OnSessionEnd() {
    auto* app = static_cast<Vemba8021xClientApp*>(wxTheApp);
    if (app == nullptr) return;
    if (Vemba8021xClientFrame* frame = app->MainFrame(); frame != nullptr) {
        frame->Close(false);
    } else {
        app->ExitMainLoop();
    }
    // The window goes at the next idle time; a signal source is no toolkit event, so the
    // loop is woken for it, or it would wait for the next mouse move.
    app->WakeUpIdle();
}
