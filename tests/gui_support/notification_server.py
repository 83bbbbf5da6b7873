#!/usr/bin/python3
"""A notification server of the tests' own on the session bus that records each Notify call.

Each call adds one JSON line to LOG: app, replaces_id, app_icon, summary, body, actions,
expire, image (width, height, rowstride, has_alpha, bits, channels, bytes) or null,
desktop_entry, and the id it answered ("id", null when it did not answer). "ready" is
the first line once the name is owned. With --silent it owns the name and never answers
Notify (a server that hangs). SIGTERM or SIGINT ends it.

Usage: notification_server.py LOG [--silent]
"""
import json
import signal
import sys

from gi.repository import Gio, GLib

XML = """
<node>
 <interface name='org.freedesktop.Notifications'>
  <method name='Notify'>
   <arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='s' direction='in'/>
   <arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='as' direction='in'/>
   <arg type='a{sv}' direction='in'/><arg type='i' direction='in'/><arg type='u' direction='out'/>
  </method>
  <method name='CloseNotification'><arg type='u' direction='in'/></method>
  <method name='GetCapabilities'><arg type='as' direction='out'/></method>
  <method name='GetServerInformation'>
   <arg type='s' direction='out'/><arg type='s' direction='out'/><arg type='s' direction='out'/><arg type='s' direction='out'/>
  </method>
  <signal name='NotificationClosed'><arg type='u'/><arg type='u'/></signal>
  <signal name='ActionInvoked'><arg type='u'/><arg type='s'/></signal>
 </interface>
</node>
"""

log_path = sys.argv[1]
silent = "--silent" in sys.argv[2:]
next_id = 41
held = []  # invocations a silent server keeps unanswered
loop = GLib.MainLoop()


def log(line):
    with open(log_path, "a", encoding="utf-8") as f:
        f.write(line + "\n")


def on_call(bus, sender, path, iface, method, params, invocation):
    global next_id
    if method == "Notify":
        app, replaces, icon, summary, body, actions, hints, expire = params.unpack()
        image = hints.get("image-data")
        record = {
            "app": app, "replaces_id": replaces, "app_icon": icon, "summary": summary, "body": body,
            "actions": actions, "expire": expire, "desktop_entry": hints.get("desktop-entry"),
            "image": None if image is None else list(image[:6]) + [len(image[6])],
            "id": None,
        }
        if silent:
            held.append(invocation)
        else:
            notice_id = replaces if replaces else next_id
            next_id += 1
            record["id"] = notice_id
            invocation.return_value(GLib.Variant("(u)", (notice_id,)))
        log(json.dumps(record, ensure_ascii=False))
    elif method == "GetCapabilities":
        invocation.return_value(GLib.Variant("(as)", (["body"],)))
    elif method == "GetServerInformation":
        invocation.return_value(GLib.Variant("(ssss)", ("test-server", "vemba", "1", "1.2")))
    elif method == "CloseNotification":
        invocation.return_value(None)
    else:
        invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)


bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
node = Gio.DBusNodeInfo.new_for_xml(XML)
bus.register_object("/org/freedesktop/Notifications", node.interfaces[0], on_call, None, None)
Gio.bus_own_name_on_connection(bus, "org.freedesktop.Notifications", Gio.BusNameOwnerFlags.NONE,
                               lambda *_: log("ready"), lambda *_: loop.quit())
for sig in (signal.SIGTERM, signal.SIGINT):
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, sig, lambda *_: loop.quit() or GLib.SOURCE_REMOVE)
loop.run()
