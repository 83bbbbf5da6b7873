// The tray icon as a StatusNotifierItem: the item object on the session bus, its registration
// with the watcher, and the watcher followed as it comes and goes. Every call is asynchronous
// and runs from the GUI thread's GLib main loop; only the probe at creation waits, bounded.
#include "platform/linux/status_notifier.h"

#include <gio/gio.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <utility>

#include "platform/linux/glib_hold.h"

namespace vemba {

namespace {

using glib_hold::Drop;
using glib_hold::Hold;
using glib_hold::Peek;
using glib_hold::Take;

// The watcher's bus name is also its interface name, and the calls below use it both ways.
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr int kCallTimeoutMs = 5000;

// Introspection data for the item. Properties are answered by OnGetProperty and methods by
// OnMethodCall. No property is writable, because kItemVTable has no setter.
constexpr const char* kItemXml =
    "<node>"
    " <interface name='org.kde.StatusNotifierItem'>"
    "  <property name='Category' type='s' access='read'/>"
    "  <property name='Id' type='s' access='read'/>"
    "  <property name='Title' type='s' access='read'/>"
    "  <property name='Status' type='s' access='read'/>"
    "  <property name='WindowId' type='i' access='read'/>"
    "  <property name='IconName' type='s' access='read'/>"
    "  <property name='IconPixmap' type='a(iiay)' access='read'/>"
    "  <property name='OverlayIconName' type='s' access='read'/>"
    "  <property name='OverlayIconPixmap' type='a(iiay)' access='read'/>"
    "  <property name='AttentionIconName' type='s' access='read'/>"
    "  <property name='AttentionIconPixmap' type='a(iiay)' access='read'/>"
    "  <property name='AttentionMovieName' type='s' access='read'/>"
    "  <property name='ToolTip' type='(sa(iiay)ss)' access='read'/>"
    "  <property name='ItemIsMenu' type='b' access='read'/>"
    "  <method name='ContextMenu'><arg name='x' type='i' direction='in'/><arg name='y' type='i' direction='in'/></method>"
    "  <method name='Activate'><arg name='x' type='i' direction='in'/><arg name='y' type='i' direction='in'/></method>"
    "  <method name='SecondaryActivate'><arg name='x' type='i' direction='in'/><arg name='y' type='i' direction='in'/></method>"
    "  <method name='Scroll'><arg name='delta' type='i' direction='in'/><arg name='orientation' type='s' direction='in'/></method>"
    "  <signal name='NewTitle'/>"
    "  <signal name='NewIcon'/>"
    "  <signal name='NewAttentionIcon'/>"
    "  <signal name='NewOverlayIcon'/>"
    "  <signal name='NewToolTip'/>"
    "  <signal name='NewStatus'><arg name='status' type='s'/></signal>"
    " </interface>"
    "</node>";

GDBusInterfaceInfo* ItemInterface() {
    // Parsed once and kept for the life of the program. The node holds just the item interface.
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
    return node->interfaces[0];
}

// The number of items currently shown, counted across every StatusNotifierItem. The constructor,
// State::Update and ~State keep it in step with each `shown` flag.
std::atomic<int> g_shownItems{0};

}  // namespace

// Moves each pixel from R,G,B,A order to A,R,G,B order. For example, the bytes 10,20,30,255 become
// 255,10,20,30. Input shorter than width*height*4 gives an empty result; extra bytes are ignored.
std::vector<std::uint8_t> RgbaToNetworkArgb(std::span<const std::uint8_t> rgba, std::size_t width, std::size_t height) {
    const std::size_t pixels = width * height;
    if (rgba.size() < pixels * 4) return {};
    std::vector<std::uint8_t> argb(pixels * 4);
    for (std::size_t i = 0; i < pixels; ++i) {
        argb[4 * i] = rgba[4 * i + 3];
        argb[4 * i + 1] = rgba[4 * i];
        argb[4 * i + 2] = rgba[4 * i + 1];
        argb[4 * i + 3] = rgba[4 * i + 2];
    }
    return argb;
}

// Shared by the item and every callback. Callbacks hold only weak references made by Hold, so they
// find nothing once the item drops its State.
struct StatusNotifierItem::State {
    std::string id;
    std::string title;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> argb;
    Handlers handlers;
    std::string busName;   // the name the item is registered under

    // Every asynchronous call is passed this cancellable, and ~State cancels them all.
    GCancellable* cancel = g_cancellable_new();
    GDBusConnection* bus = nullptr;
    // Each id stays 0 until its registration succeeds. ~State undoes only the registrations whose
    // id is nonzero.
    guint objectId = 0;
    guint ownerId = 0;
    guint watchId = 0;
    guint signalId = 0;

    bool watcherThere = false;
    bool registering = false;   // a RegisterStatusNotifierItem call is unanswered
    bool registered = false;
    bool hostThere = true;      // a watcher that does not say otherwise has a host
    bool shown = false;

    // Pending calls are cancelled first. Their callbacks still run, but Take then finds no State
    // and they return at once.
    ~State() {
        g_cancellable_cancel(cancel);
        if (watchId != 0) g_bus_unwatch_name(watchId);
        if (ownerId != 0) g_bus_unown_name(ownerId);
        if (bus != nullptr) {
            if (signalId != 0) g_dbus_connection_signal_unsubscribe(bus, signalId);
            if (objectId != 0) g_dbus_connection_unregister_object(bus, objectId);
            g_object_unref(bus);
        }
        g_object_unref(cancel);
        if (shown) --g_shownItems;
    }

    void Update() {
        // A pending registration already counts as shown. After it succeeds, the item stays shown
        // only while a host is there. Example: when the watcher appears, `registering` goes true
        // and the item is shown. If the call fails, both flags go false, shown becomes false and
        // shownChanged(false) fires. Only real changes notify.
        const bool now = watcherThere && (registering || (registered && hostThere));
        if (now == shown) return;
        shown = now;
        g_shownItems += now ? 1 : -1;
        if (handlers.shownChanged) handlers.shownChanged(now);
    }
};

namespace {

using State = StatusNotifierItem::State;

// Returns one (width, height, bytes) entry, or an empty array when `s` is null or there is no
// icon.
GVariant* Pixmaps(const State* s) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
    if (s != nullptr && !s->argb.empty())
        g_variant_builder_add(&builder, "(ii@ay)", s->width, s->height,
                              g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, s->argb.data(), s->argb.size(), 1));
    return g_variant_builder_end(&builder);
}

GVariant* OnGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError** error,
                        gpointer data) {
    // Peek, not Take: GDBus calls this handler again and again with the same user data.
    const auto state = Peek<State>(data);
    if (!state) {
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_FAILED, "item gone");
        return nullptr;
    }
    const std::string_view n = name;
    if (n == "Category") return g_variant_new_string("ApplicationStatus");
    if (n == "Id") return g_variant_new_string(state->id.c_str());
    if (n == "Title") return g_variant_new_string(state->title.c_str());
    if (n == "Status") return g_variant_new_string("Active");
    if (n == "WindowId") return g_variant_new_int32(0);
    if (n == "IconPixmap") return Pixmaps(state.get());
    if (n == "OverlayIconPixmap" || n == "AttentionIconPixmap") return Pixmaps(nullptr);
    if (n == "IconName" || n == "OverlayIconName" || n == "AttentionIconName" || n == "AttentionMovieName")
        return g_variant_new_string("");
    // The tooltip gets an empty icon name, no pixmaps, the title as its heading and an empty body.
    if (n == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", Pixmaps(nullptr), state->title.c_str(), "");
    if (n == "ItemIsMenu") return g_variant_new_boolean(FALSE);   // a secondary click asks ContextMenu
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return nullptr;
}

void OnMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                  GDBusMethodInvocation* invocation, gpointer data) {
    // Answered first: the host never waits for what the click does to the windows.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    const auto state = Peek<State>(data);
    if (!state) return;
    const std::string_view m = method;
    if (m == "Activate") {
        if (state->handlers.activate) state->handlers.activate();
    } else if (m == "ContextMenu" || m == "SecondaryActivate") {
        if (state->handlers.secondary) state->handlers.secondary();
    }
    // Scroll: nothing to scroll through.
}

// The third slot, the property setter, is null, so GDBus itself refuses every property write.
const GDBusInterfaceVTable kItemVTable = {OnMethodCall, OnGetProperty, nullptr, {}};

void ReadHostRegistered(const std::shared_ptr<State>& state) {
    // Asks the watcher's IsStatusNotifierHostRegistered property through
    // org.freedesktop.DBus.Properties.Get. The answer arrives later on the main loop.
    g_dbus_connection_call(
        state->bus, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, state->cancel,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            // The reply is finished and released even when the State is gone, so nothing leaks. A
            // failed call or a value that is not boolean leaves `host` true.
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
            const auto s = Take<State>(data);
            bool host = true;   // a watcher without the property is taken at its word
            if (reply != nullptr) {
                GVariant* value = nullptr;
                g_variant_get(reply, "(v)", &value);
                if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) host = g_variant_get_boolean(value);
                g_variant_unref(value);
                g_variant_unref(reply);
            }
            if (!s) return;
            s->hostThere = host;
            s->Update();
        },
        Hold(state));
}

void Register(const std::shared_ptr<State>& state) {
    // Set before the call, so the item counts as shown while the watcher has not yet answered.
    state->registering = true;
    state->Update();
    g_dbus_connection_call(
        state->bus, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
        g_variant_new("(s)", state->busName.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, state->cancel,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
            const auto s = Take<State>(data);
            if (reply != nullptr) g_variant_unref(reply);
            if (!s) return;
            s->registering = false;
            // Update runs with the current hostThere. The host query started on the line below can
            // still correct it when its answer comes.
            s->registered = reply != nullptr;
            if (s->registered) ReadHostRegistered(s);
            s->Update();
        },
        Hold(state));
}

void OnWatcherAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
    const auto state = Peek<State>(data);
    if (!state) return;
    state->watcherThere = true;
    // A new watcher is assumed to have a host until the query after registration says otherwise.
    state->hostThere = true;
    Register(state);   // also when a watcher comes back: the new one knows nothing of us
}

void OnWatcherVanished(GDBusConnection*, const gchar*, gpointer data) {
    const auto state = Peek<State>(data);
    if (!state) return;
    state->watcherThere = false;
    // A registration does not outlive the watcher that received it.
    state->registered = false;
    state->Update();
}

void OnWatcherSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal, GVariant*,
                     gpointer data) {
    const auto state = Peek<State>(data);
    // Host signals mean nothing until the item is registered with this watcher.
    if (!state || !state->registered) return;
    if (std::strcmp(signal, "StatusNotifierHostRegistered") == 0) {
        state->hostThere = true;
        state->Update();
    } else if (std::strcmp(signal, "StatusNotifierHostUnregistered") == 0) {
        ReadHostRegistered(state);   // another host may still be there
    }
}

void WatchWatcher(const std::shared_ptr<State>& state) {
    // The name is watched at most once. The watch's own weak reference is released by Drop<State>
    // when the watch ends.
    if (state->watchId != 0) return;
    state->watchId = g_bus_watch_name_on_connection(state->bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                    OnWatcherAppeared, OnWatcherVanished, Hold(state), Drop<State>);
}

void OnNameAcquired(GDBusConnection*, const gchar*, gpointer data) {
    if (const auto state = Peek<State>(data)) WatchWatcher(state);
}

void OnNameLost(GDBusConnection* bus, const gchar*, gpointer data) {
    const auto state = Peek<State>(data);
    // Once watching has started, a later loss of the name is ignored. Only the first loss switches
    // to the unique name.
    if (!state || state->watchId != 0 || bus == nullptr) return;
    // The well-known name cannot be had: the connection's own name serves as well.
    state->busName = g_dbus_connection_get_unique_name(bus);
    WatchWatcher(state);
}

void OnBus(GObject*, GAsyncResult* result, gpointer data) {
    GDBusConnection* bus = g_bus_get_finish(result, nullptr);
    const auto state = Take<State>(data);
    if (!state || bus == nullptr) {
        if (bus != nullptr) g_object_unref(bus);
        return;   // no session bus: the toolkit's tray icon is all there is
    }
    state->bus = bus;
    // The object and the signal subscription exist before the name is owned. Register is reached
    // only after name acquisition, so the watcher always finds the object. Each registration holds
    // its own weak reference, which is released through Drop<State>.
    state->objectId = g_dbus_connection_register_object(bus, kItemPath, ItemInterface(), &kItemVTable, Hold(state),
                                                        Drop<State>, nullptr);
    // Subscribes to every signal of the watcher interface sent by the watcher's name on the
    // watcher's path.
    state->signalId = g_dbus_connection_signal_subscribe(bus, kWatcherName, kWatcherName, nullptr, kWatcherPath, nullptr,
                                                         G_DBUS_SIGNAL_FLAGS_NONE, OnWatcherSignal, Hold(state),
                                                         Drop<State>);
    state->ownerId = g_bus_own_name_on_connection(bus, state->busName.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                                  OnNameAcquired, OnNameLost, Hold(state), Drop<State>);
}

// Whether the watcher's name has an owner, asked on a main context of its own so that
// nothing else of the program runs meanwhile; at most `timeoutMs`.
bool WatcherPresent(int timeoutMs) {
    // Shared and reached by the callbacks only through weak references, so a callback that runs
    // after this function returns finds nothing.
    struct Probe {
        bool done = false;
        bool present = false;
        GCancellable* cancel = g_cancellable_new();
        int timeoutMs = 0;
        ~Probe() { g_object_unref(cancel); }
    };
    auto probe = std::make_shared<Probe>();
    probe->timeoutMs = timeoutMs;
    GMainContext* context = g_main_context_new();
    // With this context pushed as the thread default, g_bus_get and the NameHasOwner call deliver
    // their callbacks here and not to the GUI loop.
    g_main_context_push_thread_default(context);

    g_bus_get(
        G_BUS_TYPE_SESSION, probe->cancel,
        [](GObject*, GAsyncResult* result, gpointer data) {
            GDBusConnection* bus = g_bus_get_finish(result, nullptr);
            const auto p = Take<Probe>(data);
            if (!p || bus == nullptr) {
                // `done` is set on failure too, so the wait loop ends without waiting for the
                // timer.
                if (p) p->done = true;
                if (bus != nullptr) g_object_unref(bus);
                return;
            }
            g_dbus_connection_call(
                bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                g_variant_new("(s)", kWatcherName), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, p->timeoutMs,
                p->cancel,
                [](GObject* source, GAsyncResult* res, gpointer d) {
                    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, nullptr);
                    const auto q = Take<Probe>(d);
                    if (q) {
                        q->done = true;
                        if (reply != nullptr) {
                            gboolean has = FALSE;
                            g_variant_get(reply, "(b)", &has);
                            q->present = has;
                        }
                    }
                    if (reply != nullptr) g_variant_unref(reply);
                },
                Hold(p));
            g_object_unref(bus);
        },
        Hold(probe));

    // The timer writes through a pointer to this local, so it must be destroyed before the
    // function returns.
    bool timedOut = false;
    GSource* timer = g_timeout_source_new(static_cast<guint>(timeoutMs));
    g_source_set_callback(
        timer,
        [](gpointer flag) {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &timedOut, nullptr);
    g_source_attach(timer, context);
    while (!probe->done && !timedOut) g_main_context_iteration(context, TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);
    // Cancels a call still pending after a time-out. `present` then stays false.
    g_cancellable_cancel(probe->cancel);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    // False on time-out, with no session bus, or when the call failed.
    return probe->present;
}

}  // namespace

StatusNotifierItem::StatusNotifierItem(std::string id, std::string title, Icon icon, Handlers handlers, int probeMs)
    : m_state(std::make_shared<State>()) {
    static std::atomic<unsigned> counter{0};
    State& s = *m_state;
    s.id = std::move(id);
    s.title = std::move(title);
    s.width = icon.width;
    s.height = icon.height;
    s.argb = RgbaToNetworkArgb(icon.rgba, static_cast<std::size_t>(icon.width), static_cast<std::size_t>(icon.height));
    s.handlers = std::move(handlers);
    // The name is unique within the session, built from the process id and a per-process count.
    // For example, the first item of process 4242 is "org.kde.StatusNotifierItem-4242-1".
    s.busName = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++counter);

    // With a watcher present, Shown() is true at once instead of only after the asynchronous
    // setup. Update later corrects the flag and the shared counter if registration fails.
    if (WatcherPresent(probeMs)) {
        s.shown = true;
        ++g_shownItems;
    }
    // OnBus continues the setup on the thread's default main context. Its weak reference is freed
    // by Take there.
    g_bus_get(G_BUS_TYPE_SESSION, s.cancel, OnBus, Hold(m_state));
}

// Dropping m_state destroys the State once no callback is holding a temporary strong reference to
// it.
StatusNotifierItem::~StatusNotifierItem() = default;

bool StatusNotifierItem::Shown() const {
    return m_state->shown;
}

bool AnyStatusNotifierItemShown() {
    // True while at least one item of any instance is counted as shown.
    return g_shownItems.load() > 0;
}

}  // namespace vemba
