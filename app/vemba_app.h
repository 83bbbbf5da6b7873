// The application object: creates the main window at start and keeps the program-wide reference to it.
#pragma once

#include <wx/app.h>

class Vemba8021xClientFrame;

class Vemba8021xClientApp : public wxApp {
public:
    bool OnInit() override;

    // The main window, set once by OnInit; the tray icon reaches the program through it.
    Vemba8021xClientFrame* MainFrame() const { return m_mainFrame; }

private:
    Vemba8021xClientFrame* m_mainFrame = nullptr;
};

wxDECLARE_APP(Vemba8021xClientApp);
