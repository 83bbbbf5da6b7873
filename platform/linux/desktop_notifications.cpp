// Notices through org.freedesktop.Notifications: one Notify call at a time, each answered
// within a bound or handed back to the caller, each replacing the notice before it.
#include "platform/linux/desktop_notifications.h"

#include <gio/gio.h>

#include <utility>

#include "platform/linux/glib_hold.h"

namespace vemba {

namespace {
using glib_hold::Hold;
using glib_hold::Take;
}  // namespace

struct DesktopNotifications::State {
    Options options;
    struct Pending {
        std::string body;
        std::function<void()> notShown;
    };
    std::deque<Pending> queue;   // the front one is on its way while `busy`
    bool busy = false;
    bool busAsked = false;
    GDBusConnection* bus = nullptr;
    guint32 lastId = 0;          // the server's id of the notice shown last (0: none)
    GCancellable* cancel = g_cancellable_new();

    ~State() {
        g_cancellable_cancel(cancel);
        g_object_unref(cancel);
        if (bus != nullptr) g_object_unref(bus);
    }
};

namespace {

using State = DesktopNotifications::State;

void SendNext(const std::shared_ptr<State>& state);

// The front notice is done with; `shown` false hands it back to its sender.
void Finish(const std::shared_ptr<State>& state, bool shown) {
    State::Pending done = std::move(state->queue.front());
    state->queue.pop_front();
    state->busy = false;
    if (!shown && done.notShown) done.notShown();
    SendNext(state);
}

GVariant* Hints(const DesktopNotifications::Options& o) {
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    const auto& icon = o.icon;
    const std::size_t bytes = static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height) * 4;
    if (icon.width > 0 && icon.height > 0 && icon.rgba.size() >= bytes) {
        // (width, height, rowstride, has alpha, bits per sample, channels, pixels)
        g_variant_builder_add(&hints, "{sv}", "image-data",
                              g_variant_new("(iiibii@ay)", icon.width, icon.height, icon.width * 4, TRUE, 8, 4,
                                            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, icon.rgba.data(), bytes, 1)));
    }
    if (!o.desktopEntry.empty())
        g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(o.desktopEntry.c_str()));
    return g_variant_builder_end(&hints);
}

void Notify(const std::shared_ptr<State>& state) {
    const auto& o = state->options;
    const char* noActions[] = {nullptr};
    GVariant* args = g_variant_new("(susss^as@a{sv}i)", o.appName.c_str(), state->lastId, "", o.appName.c_str(),
                                   state->queue.front().body.c_str(), noActions, Hints(o), o.expireMs);
    g_dbus_connection_call(
        state->bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.Notifications", "Notify", args, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
        o.answerMs, state->cancel,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
            const auto s = Take<State>(data);
            guint32 id = 0;
            if (reply != nullptr) {
                g_variant_get(reply, "(u)", &id);
                g_variant_unref(reply);
            }
            if (!s) return;
            // A server that went quiet may have lost the notice: the next one starts afresh.
            s->lastId = id;
            Finish(s, reply != nullptr);
        },
        Hold(state));
}

void SendNext(const std::shared_ptr<State>& state) {
    if (state->busy || state->queue.empty()) return;
    state->busy = true;
    if (state->bus != nullptr) {
        Notify(state);
        return;
    }
    if (state->busAsked) {   // there is no session bus
        Finish(state, false);
        return;
    }
    state->busAsked = true;
    g_bus_get(
        G_BUS_TYPE_SESSION, state->cancel,
        [](GObject*, GAsyncResult* result, gpointer data) {
            GDBusConnection* bus = g_bus_get_finish(result, nullptr);
            const auto s = Take<State>(data);
            if (!s) {
                if (bus != nullptr) g_object_unref(bus);
                return;
            }
            s->bus = bus;
            if (bus != nullptr)
                Notify(s);
            else
                Finish(s, false);
        },
        Hold(state));
}

}  // namespace

DesktopNotifications::DesktopNotifications(Options options) : m_state(std::make_shared<State>()) {
    m_state->options = std::move(options);
}

DesktopNotifications::~DesktopNotifications() = default;

void DesktopNotifications::Send(std::string body, std::function<void()> notShown) {
    m_state->queue.push_back({std::move(body), std::move(notShown)});
    SendNext(m_state);
}

}  // namespace vemba
