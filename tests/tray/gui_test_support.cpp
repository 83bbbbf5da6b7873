// tests/tray/gui_test_support.cpp: event-loop pumping, screen reading and a tray host for the window tests.
#include "tests/tray/gui_test_support.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wx/evtloop.h>
#include <wx/taskbar.h>
#include <wx/timer.h>

extern char** environ;

namespace traytest {

void RunLoopFor(int ms) {
    wxGUIEventLoop loop;
    wxTimer stopper;
    stopper.Bind(wxEVT_TIMER, [&loop](wxTimerEvent&) { loop.Exit(); });
    stopper.StartOnce(ms);
    loop.Run();
}

bool RunLoopUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        RunLoopFor(20);
    }
    return true;
}

wxColour ScreenPixel(const wxPoint& at) {
    // The toolkit cannot read the screen back under GTK 3, so ask the X server through
    // ImageMagick; its text form ends a pixel line with "#RRGGBB".
    const std::string out = Capture("import -window root -crop 1x1+" + std::to_string(at.x) + "+" +
                                    std::to_string(at.y) + " -depth 8 txt:- 2>/dev/null");
    const std::size_t hash = out.find('#', out.find('\n'));
    if (hash == std::string::npos || hash + 7 > out.size()) return wxColour();
    const unsigned long rgb = std::stoul(out.substr(hash + 1, 6), nullptr, 16);
    return wxColour(static_cast<unsigned char>(rgb >> 16), static_cast<unsigned char>(rgb >> 8),
                    static_cast<unsigned char>(rgb));
}

int Shell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Capture(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

bool HaveTool(const std::string& name) {
    return Shell("command -v " + name + " >/dev/null 2>&1") == 0;
}

TrayHost::TrayHost() {
    if (!HaveTool("trayer")) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {"trayer", "--edge", "bottom", "--align", "right", "--widthtype", "pixel",
                          "--width", "120", "--heighttype", "pixel", "--height", "32", nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, "trayer", &actions, nullptr, const_cast<char**>(argv), environ) == 0)
        m_pid = pid;
    posix_spawn_file_actions_destroy(&actions);
    // trayer takes the tray selection once its window is up.
    if (m_pid > 0) RunLoopUntil([] { return wxTaskBarIcon::IsAvailable(); }, 5000);
}

TrayHost::~TrayHost() {
    if (m_pid <= 0) return;
    // Let GTK finish taking a just-removed icon out of the tray first: killing the host
    // under a half-unembedded icon makes the X server destroy the icon's window under
    // GTK, and GTK aborts on the resulting BadWindow error.
    RunLoopFor(300);
    kill(m_pid, SIGTERM);
    waitpid(m_pid, nullptr, 0);
    RunLoopFor(100);
}

}  // namespace traytest
