// Start of the program: the main window is created, given the program icon and shown.
#include "app/vemba_app.h"

#include "resources/aaaa_icon.h"
#include "ui/main_frame.h"

bool Vemba8021xClientApp::OnInit() {
    // The command line is not used, so the base class's parsing is not run.
    m_mainFrame = new Vemba8021xClientFrame(nullptr);
    m_mainFrame->SetIcon(AaaaIcon());
    m_mainFrame->Show(true);
    return true;
}
