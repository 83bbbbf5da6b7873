// The tray icon as a StatusNotifierItem on the session bus (GDBus), for desktops whose panel
// shows items registered with an org.kde.StatusNotifierWatcher (KDE Plasma, GNOME with the
// AppIndicator extension, most Wayland panels). Linux only; GLib, no toolkit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vemba {

// The icon as IconPixmap carries it: ARGB32 in network byte order (A, R, G, B per pixel),
// from rows of R, G, B, A bytes. An `rgba` shorter than width * height * 4 gives nothing.
std::vector<std::uint8_t> RgbaToNetworkArgb(std::span<const std::uint8_t> rgba, std::size_t width, std::size_t height);

class StatusNotifierItem {
public:
    struct Icon {
        int width = 0;
        int height = 0;
        std::vector<std::uint8_t> rgba;   // rows top to bottom, R, G, B, A
    };
    // Called on the GUI thread (the default GLib main context), from the main loop.
    struct Handlers {
        std::function<void()> activate;        // primary click on the item
        std::function<void()> secondary;       // context-menu request or secondary click
        std::function<void(bool shown)> shownChanged;
    };

    // Asks the session bus, waiting at most `probeMs`, whether a watcher is there now (so
    // the caller knows at once whether the item stands for the tray icon), then publishes
    // the item and follows the watcher from the GUI thread's main loop: registered when it
    // is there, again each time it comes back.
    StatusNotifierItem(std::string id, std::string title, Icon icon, Handlers handlers, int probeMs = 1000);
    ~StatusNotifierItem();
    StatusNotifierItem(const StatusNotifierItem&) = delete;
    StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

    // True while a watcher holds the item and reports a host to show it (or, before the
    // registration has been answered, while the watcher found at start is there).
    bool Shown() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

// True while any StatusNotifierItem of this process is shown.
bool AnyStatusNotifierItemShown();

}  // namespace vemba
