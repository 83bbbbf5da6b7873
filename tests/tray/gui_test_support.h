// tests/tray/gui_test_support.h: event-loop pumping, screen reading and a tray host for the window tests.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include <wx/colour.h>
#include <wx/gdicmn.h>

namespace traytest {

// Runs the toolkit's event loop (timers, idle-time deletion, paints) for `ms`.
void RunLoopFor(int ms);

// Runs the event loop until `done()` holds or `timeoutMs` passes; returns done().
bool RunLoopUntil(const std::function<bool()>& done, int timeoutMs);

// The colour of one pixel as the X server shows it now.
wxColour ScreenPixel(const wxPoint& at);

// Runs a command line through the shell with this process's DISPLAY; returns its exit status.
int Shell(const std::string& command);

// Runs a command line through the shell and returns what it wrote to standard output.
std::string Capture(const std::string& command);

// Whether a program is on PATH.
bool HaveTool(const std::string& name);

// A `trayer` notification-area host on the test's X server, stopped on destruction.
class TrayHost {
public:
    TrayHost();
    ~TrayHost();
    TrayHost(const TrayHost&) = delete;
    TrayHost& operator=(const TrayHost&) = delete;

    bool Started() const { return m_pid > 0; }

private:
    int m_pid = -1;
};

}  // namespace traytest
