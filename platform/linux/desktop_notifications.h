// Notices sent to the desktop's notification server (org.freedesktop.Notifications on the
// session bus, GDBus). Linux only; GLib, no toolkit.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vemba {

class DesktopNotifications {
public:
    struct Icon {
        int width = 0;
        int height = 0;
        std::vector<std::uint8_t> rgba;   // rows top to bottom, R, G, B, A
    };
    struct Options {
        std::string appName;        // also the summary of each notice
        std::string desktopEntry;   // the desktop file's name without ".desktop"
        Icon icon;
        int expireMs = 3000;        // how long the server shows a notice
        int answerMs = 1000;        // how long a server may take to answer before the notice goes elsewhere
    };

    explicit DesktopNotifications(Options options);
    ~DesktopNotifications();
    DesktopNotifications(const DesktopNotifications&) = delete;
    DesktopNotifications& operator=(const DesktopNotifications&) = delete;

    // Sends `body` as the next notice; it replaces the one shown before, so notices do not
    // pile up. Notices go one after another in the order sent. When no server takes it (no
    // bus, no server, an error, or no answer within answerMs), `notShown` is called
    // instead. Returns at once; everything happens from the GUI thread's GLib main loop
    // (call it on that thread).
    void Send(std::string body, std::function<void()> notShown);

    struct State;

private:
    std::shared_ptr<State> m_state;
};

}  // namespace vemba
