#!/usr/bin/env python3
"""Stand-ins for the desktop's session-bus services, for tests.

    desktop_bus.py

Owns org.freedesktop.Notifications (records every notification) and
org.kde.StatusNotifierWatcher (accepts tray items) on the session bus that
DBUS_SESSION_BUS_ADDRESS names. JSON lines: events on stdout, commands on
stdin; EOF on stdin ends it.

Events: listening; notify (id, app, summary, body, actions, replaces, image,
timeout); closed (id); open (count, shown, summaries); item_registered
(bus, path); item (Status, IconName, Title, Label, error); menu (labels);
error (message).
Commands: invoke (id, action): emit ActionInvoked; dismiss (id): emit
NotificationClosed; markup (on): advertise body-markup or not; open: the notifications not closed (count, their
summaries) and the Notify calls in all (shown); item: read the registered
item's properties;
menu: list the item menu's labels; click (label): click a menu item.
"""

import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NOTIFY_IFACE = "org.freedesktop.Notifications"
WATCHER_IFACE = "org.kde.StatusNotifierWatcher"
ITEM_IFACE = "org.kde.StatusNotifierItem"
MENU_IFACE = "com.canonical.dbusmenu"
PROPS_IFACE = "org.freedesktop.DBus.Properties"


def emit(event, **fields):
    sys.stdout.write(json.dumps(dict(event=event, **fields), sort_keys=True) + "\n")
    sys.stdout.flush()


def plain(value):
    """D-Bus values as JSON-able Python values."""
    if isinstance(value, (dbus.String, dbus.ObjectPath)):
        return str(value)
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.Int32, dbus.UInt32, dbus.Int64, dbus.UInt64, dbus.Int16,
                          dbus.UInt16, dbus.Byte)):
        return int(value)
    if isinstance(value, (list, dbus.Array, tuple, dbus.Struct)):
        return [plain(v) for v in value]
    if isinstance(value, (dict, dbus.Dictionary)):
        return {str(k): plain(v) for k, v in value.items()}
    return str(value)


class Notifications(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.next_id = 0
        self.open = {}  # id -> summary, of notifications shown and not closed
        self.shown = 0  # Notify calls in all
        self.markup = False  # whether "body-markup" is among the capabilities

    @dbus.service.method(NOTIFY_IFACE, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["actions", "body", "persistence"] + (["body-markup"] if self.markup else [])

    @dbus.service.method(NOTIFY_IFACE, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("recorder", "tests", "1", "1.2")

    @dbus.service.method(NOTIFY_IFACE, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
        if replaces:
            nid = int(replaces)
        else:
            self.next_id += 1
            nid = self.next_id
        self.open[nid] = str(summary)
        self.shown += 1
        emit("notify", id=nid, app=str(app), summary=str(summary), body=str(body),
             actions=plain(actions), replaces=int(replaces), timeout=int(timeout),
             icon=str(icon),
             image=any(key in hints for key in ("image-data", "image_data", "icon_data")))
        return nid

    @dbus.service.method(NOTIFY_IFACE, in_signature="u", out_signature="")
    def CloseNotification(self, nid):
        self.open.pop(int(nid), None)
        emit("closed", id=int(nid))
        self.NotificationClosed(nid, 3)

    @dbus.service.signal(NOTIFY_IFACE, signature="us")
    def ActionInvoked(self, nid, action):
        pass

    @dbus.service.signal(NOTIFY_IFACE, signature="uu")
    def NotificationClosed(self, nid, reason):
        pass


class Watcher(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/StatusNotifierWatcher")
        self.bus = bus
        self.items = []  # (bus name, object path)

    @dbus.service.method(WATCHER_IFACE, in_signature="s", out_signature="",
                         sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        service = str(service)
        if service.startswith("/"):
            item = (str(sender), service)
        else:
            item = (service, "/StatusNotifierItem")
        self.items.append(item)
        emit("item_registered", bus=item[0], path=item[1])
        self.StatusNotifierItemRegistered(item[0] + item[1])

    @dbus.service.method(WATCHER_IFACE, in_signature="s", out_signature="")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(WATCHER_IFACE, signature="s")
    def StatusNotifierItemRegistered(self, service):
        pass

    @dbus.service.signal(WATCHER_IFACE, signature="")
    def StatusNotifierHostRegistered(self):
        pass

    def props(self):
        return {
            "RegisteredStatusNotifierItems": dbus.Array([b + p for b, p in self.items],
                                                        signature="s"),
            "IsStatusNotifierHostRegistered": dbus.Boolean(True),
            "ProtocolVersion": dbus.Int32(0),
        }

    @dbus.service.method(PROPS_IFACE, in_signature="ss", out_signature="v")
    def Get(self, iface, name):
        return self.props()[str(name)]

    @dbus.service.method(PROPS_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, iface):
        return self.props()


def item_object(watcher):
    if not watcher.items:
        return None
    name, path = watcher.items[-1]
    return watcher.bus.get_object(name, path)


def read_item(watcher):
    obj = item_object(watcher)
    if obj is None:
        emit("item", error="no item registered")
        return
    props = obj.GetAll(ITEM_IFACE, dbus_interface=PROPS_IFACE, timeout=20)
    values = {str(k): plain(v) for k, v in props.items()}
    emit("item", Status=values.get("Status", ""), IconName=values.get("IconName", ""),
         Title=values.get("Title", ""), Label=values.get("XAyatanaLabel", ""),
         Menu=values.get("Menu", ""))


def menu_items(watcher):
    """(id, label, toggle-state) of the item menu's entries."""
    obj = item_object(watcher)
    menu_path = obj.Get(ITEM_IFACE, "Menu", dbus_interface=PROPS_IFACE, timeout=20)
    menu = watcher.bus.get_object(obj.bus_name, menu_path)
    _, layout = menu.GetLayout(0, -1, dbus.Array([], signature="s"), dbus_interface=MENU_IFACE,
                               timeout=20)
    found = []

    def walk(node):
        nid, props, children = node
        if "label" in props:
            found.append((int(nid), str(props["label"]), int(props.get("toggle-state", -1))))
        for child in children:
            walk(child)

    walk(layout)
    return menu, found


def command(watcher, notifications, line):
    cmd = json.loads(line)
    what = cmd.get("cmd")
    if what == "invoke":
        notifications.ActionInvoked(dbus.UInt32(cmd["id"]), cmd["action"])
    elif what == "markup":
        notifications.markup = bool(cmd["on"])
        emit("markup", on=notifications.markup)
    elif what == "dismiss":
        notifications.NotificationClosed(dbus.UInt32(cmd["id"]), dbus.UInt32(2))
    elif what == "open":
        emit("open", count=len(notifications.open), shown=notifications.shown,
             summaries=sorted(notifications.open.values()))
    elif what == "item":
        read_item(watcher)
    elif what == "menu":
        _, found = menu_items(watcher)
        emit("menu", labels=[label for _, label, _ in found],
             toggles=[state for _, _, state in found])
    elif what == "click":
        menu, found = menu_items(watcher)
        for nid, label, _ in found:
            if label.replace("_", "") == cmd["label"]:
                menu.Event(dbus.Int32(nid), "clicked", dbus.String("", variant_level=1),
                           dbus.UInt32(0), dbus_interface=MENU_IFACE, timeout=20)
                emit("clicked", label=cmd["label"])
                return
        emit("error", message="no menu entry " + cmd["label"])
    else:
        emit("error", message="unknown command " + str(what))


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    keep = [dbus.service.BusName(NOTIFY_IFACE, bus), dbus.service.BusName(WATCHER_IFACE, bus)]
    notifications = Notifications(bus)
    watcher = Watcher(bus)
    loop = GLib.MainLoop()

    def on_stdin(channel, condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        if line.strip():
            try:
                command(watcher, notifications, line)
            except Exception as e:  # a test's mistake must not end the service
                emit("error", message=str(e))
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_stdin)
    emit("listening", names=[str(n.get_name()) for n in keep])
    loop.run()


if __name__ == "__main__":
    main()
