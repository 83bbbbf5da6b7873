// Start of the program: the main window is created, given the program icon and shown; the
// signals a desktop session sends at log-out end it like "退出".
#include "app/vemba_app.h"

#include <csignal>

#include "resources/aaaa_icon.h"
#include "ui/main_frame.h"

bool Vemba8021xClientApp::OnInit() {
    // The command line is not used, so the base class's parsing is not run.
    // The handlers run later from the event loop, not inside the signal: installed first,
    // so that a session ending during start-up is not lost either.
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) SetSignalHandler(signal, &Vemba8021xClientApp::OnEndSignal);
    m_mainFrame = new Vemba8021xClientFrame(nullptr);
    m_mainFrame->SetIcon(AaaaIcon());
    m_mainFrame->Show(true);
    return true;
}

// As "退出": a run logs off (its address released, the settings already saved) and its
// teardown closes the window; without a run the window closes at once.
void Vemba8021xClientApp::OnEndSignal(int) {
    auto* app = static_cast<Vemba8021xClientApp*>(wxTheApp);
    if (app == nullptr) return;
    if (Vemba8021xClientFrame* frame = app->MainFrame(); frame != nullptr) {
        frame->Close(false);
    } else {
        app->ExitMainLoop();
    }
}
