#!/usr/bin/python3
"""A StatusNotifierWatcher of the tests' own on the session bus, with a host that shows items.

It records each registration and what the item says of itself, one line each, in LOG:
    registered <service> sender=<unique name>
    item title=<Title> status=<Status> category=<Category> pixmap=<W>x<H> bytes=<n> ismenu=<0|1>
The first IconPixmap's bytes go to LOG.pixmap. It calls the item's methods on signals:
SIGUSR1 Activate, SIGUSR2 ContextMenu, SIGHUP SecondaryActivate (each logged as
"called <Method> ok" or "called <Method> error <text>").
SIGTERM or SIGINT ends it, and with it the watcher's name on the bus.

Usage: sni_watcher.py LOG
"""
import signal
import sys

from gi.repository import Gio, GLib

WATCHER_XML = """
<node>
 <interface name='org.kde.StatusNotifierWatcher'>
  <method name='RegisterStatusNotifierItem'><arg name='service' type='s' direction='in'/></method>
  <method name='RegisterStatusNotifierHost'><arg name='service' type='s' direction='in'/></method>
  <property name='RegisteredStatusNotifierItems' type='as' access='read'/>
  <property name='IsStatusNotifierHostRegistered' type='b' access='read'/>
  <property name='ProtocolVersion' type='i' access='read'/>
  <signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>
  <signal name='StatusNotifierItemUnregistered'><arg type='s'/></signal>
  <signal name='StatusNotifierHostRegistered'/>
  <signal name='StatusNotifierHostUnregistered'/>
 </interface>
</node>
"""

log_path = sys.argv[1]
items = {}  # "bus name|path" -> (bus name, object path)
last_item = None
loop = GLib.MainLoop()


def log(line):
    with open(log_path, "a", encoding="utf-8") as f:
        f.write(line + "\n")


def read_item(bus, name, path):
    def prop(key):
        reply = bus.call_sync(name, path, "org.freedesktop.DBus.Properties", "Get",
                              GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", key)),
                              GLib.VariantType("(v)"), Gio.DBusCallFlags.NONE, 3000, None)
        return reply.unpack()[0]
    try:
        pixmaps = prop("IconPixmap")
        w, h, data = pixmaps[0] if pixmaps else (0, 0, b"")
        with open(log_path + ".pixmap", "wb") as f:
            f.write(bytes(data))
        log("item title=%s status=%s category=%s pixmap=%dx%d bytes=%d ismenu=%d" % (
            prop("Title"), prop("Status"), prop("Category"), w, h, len(data), int(prop("ItemIsMenu"))))
    except GLib.Error as e:
        log("item error %s" % e.message)


def on_call(bus, sender, path, iface, method, params, invocation):
    global last_item
    if method == "RegisterStatusNotifierItem":
        service = params.unpack()[0]
        name, obj = (sender, service) if service.startswith("/") else (service, "/StatusNotifierItem")
        invocation.return_value(None)
        log("registered %s sender=%s" % (service, sender))
        items[name + "|" + obj] = (name, obj)
        last_item = (name, obj)
        bus.emit_signal(None, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                        "StatusNotifierItemRegistered", GLib.Variant("(s)", (name + obj,)))
        GLib.idle_add(lambda: read_item(bus, name, obj) and False)
    elif method == "RegisterStatusNotifierHost":
        invocation.return_value(None)
    else:
        invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)


def on_get(bus, sender, path, iface, prop):
    if prop == "RegisteredStatusNotifierItems":
        return GLib.Variant("as", [n + o for n, o in items.values()])
    if prop == "IsStatusNotifierHostRegistered":
        return GLib.Variant("b", True)
    if prop == "ProtocolVersion":
        return GLib.Variant("i", 0)
    return None


def call_item(method):
    if last_item is None:
        log("called %s error no item" % method)
        return GLib.SOURCE_CONTINUE
    name, obj = last_item
    try:
        BUS.call_sync(name, obj, "org.kde.StatusNotifierItem", method, GLib.Variant("(ii)", (10, 10)),
                      None, Gio.DBusCallFlags.NONE, 3000, None)
        log("called %s ok" % method)
    except GLib.Error as e:
        log("called %s error %s" % (method, e.message))
    return GLib.SOURCE_CONTINUE


def on_name_owner_changed(bus, sender, path, iface, signal_name, params):
    name, old, new = params.unpack()
    if new == "" and old != "":
        for key in [k for k, (n, _) in items.items() if n == name or n == old]:
            del items[key]
            log("unregistered %s" % key)


BUS = Gio.bus_get_sync(Gio.BusType.SESSION, None)
node = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML)
BUS.register_object("/StatusNotifierWatcher", node.interfaces[0], on_call, on_get, None)
BUS.signal_subscribe("org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                     "/org/freedesktop/DBus", None, Gio.DBusSignalFlags.NONE, on_name_owner_changed)


def on_acquired(*_):
    log("ready")


def on_lost(*_):
    log("name lost")
    loop.quit()


Gio.bus_own_name_on_connection(BUS, "org.kde.StatusNotifierWatcher", Gio.BusNameOwnerFlags.NONE,
                               on_acquired, on_lost)
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, call_item, "Activate")
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR2, call_item, "ContextMenu")
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGHUP, call_item, "SecondaryActivate")
for sig in (signal.SIGTERM, signal.SIGINT):
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, sig, lambda *_: loop.quit() or GLib.SOURCE_REMOVE)
loop.run()
