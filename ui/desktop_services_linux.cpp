// The desktop's tray and notification services on Linux: the tray icon as a
// StatusNotifierItem and the notices through the notification server, both on the session bus.
#include "ui/desktop_services.h"

#include <utility>

#include <wx/intl.h>

#include "platform/linux/desktop_notifications.h"
#include "platform/linux/status_notifier.h"
#include "resources/aaaa_icon_data.h"

namespace {

constexpr int kWatcherProbeMs = 1000;
// A notice that no server has taken after this long goes to the balloon window instead.
constexpr int kNoticeAnswerMs = 1000;
constexpr int kNoticeExpireMs = 3000;

std::vector<std::uint8_t> IconRgba() {
    return {vemba::kAaaaIconRgba.begin(), vemba::kAaaaIconRgba.end()};
}

class StatusNotifierTrayItem : public DesktopTrayItem {
public:
    explicit StatusNotifierTrayItem(Handlers handlers)
        : m_item("vemba8021x-client", std::string(_(L"Vemba 802.1x Client").utf8_str()),
                 {static_cast<int>(vemba::kAaaaIconWidth), static_cast<int>(vemba::kAaaaIconHeight), IconRgba()},
                 {std::move(handlers.primary), std::move(handlers.secondary), std::move(handlers.shownChanged)},
                 kWatcherProbeMs) {}
    bool Shown() const override { return m_item.Shown(); }

private:
    vemba::StatusNotifierItem m_item;
};

class NotificationServerSender : public DesktopNoticeSender {
public:
    NotificationServerSender()
        : m_notifications({std::string(_(L"Vemba 802.1x Client").utf8_str()), "vemba8021x-client",
                           {static_cast<int>(vemba::kAaaaIconWidth), static_cast<int>(vemba::kAaaaIconHeight), IconRgba()},
                           kNoticeExpireMs, kNoticeAnswerMs}) {}
    void Send(const wxString& text, std::function<void()> showInstead) override {
        m_notifications.Send(std::string(text.utf8_str()), std::move(showInstead));
    }

private:
    vemba::DesktopNotifications m_notifications;
};

}  // namespace

std::unique_ptr<DesktopTrayItem> PublishDesktopTrayItem(DesktopTrayItem::Handlers handlers) {
    return std::make_unique<StatusNotifierTrayItem>(std::move(handlers));
}

bool AnyDesktopTrayItemShown() {
    return vemba::AnyStatusNotifierItemShown();
}

std::unique_ptr<DesktopNoticeSender> ConnectDesktopNotices() {
    return std::make_unique<NotificationServerSender>();
}
