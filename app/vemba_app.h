// The application object: creates the main window at start and ends the program when the
// desktop session asks it to (SIGTERM, SIGINT, SIGHUP) the way "退出" does.
#pragma once

#include <wx/app.h>
#include <wx/weakref.h>

class Vemba8021xClientFrame;

class Vemba8021xClientApp : public wxApp {
public:
    bool OnInit() override;
    // After the event loop, before the toolkit's clean-up: waits (bounded) for a login
    // worker that outlived the windows.
    int OnExit() override;
    // Lets only the program's own windows close. A tool that ends a program on Windows
    // (taskkill, an installer) asks every top-level window of the process to close, also
    // the hidden message window of the notification-area icon: closed, that window would
    // be destroyed under the icon, which destroys it again at exit.
    int FilterEvent(wxEvent& event) override;

    // The main window, while it exists.
    Vemba8021xClientFrame* MainFrame() const { return m_mainFrame.get(); }

private:
    // Called on the GUI thread, from the event loop, when the session asks the program to end.
    static void OnSessionEnd();

    wxWeakRef<Vemba8021xClientFrame> m_mainFrame;
};

wxDECLARE_APP(Vemba8021xClientApp);
