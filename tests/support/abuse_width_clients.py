"""Tray clients that fill the bar, for the width cases of the abuse matrix.
Run with Debian's /usr/bin/python3 in the session's environment; prints one
JSON object on standard output once every registration is answered, then
stays on the bus until its standard input closes.

    abuse_width_clients.py flood COUNT
        One connection serving COUNT items at /flood/item1 .. /flood/itemCOUNT
        (each with a 22x22 pixmap and the title "flood N") and registering
        each by its object path, as fast as the watcher answers. Every
        Activate call prints "activate /flood/itemN" on its own line.
    abuse_width_clients.py placeholders COUNT
        Registers COUNT service texts "placeholder-N": no connection can own
        such a name (it has no dot), so no item answers and nothing ever
        reports the name gone.
"""

import json
import sys

import dbus
import dbus.bus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

WATCHER = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
ITEM_INTERFACE = "org.kde.StatusNotifierItem"
PROPS = "org.freedesktop.DBus.Properties"
# Registrations outstanding at once: enough to keep the watcher busy, few
# enough that the bus daemon never throttles the connection.
WINDOW = 64
PIXMAP_SIDE = 22


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


class Items(dbus.service.FallbackObject):
    """Every path under /flood is an item; its number is in its path."""

    def __init__(self, bus):
        super().__init__(bus, "/flood")
        # Opaque blue, ARGB32 in network byte order.
        pixels = dbus.ByteArray(bytes([255, 40, 90, 200]) * (PIXMAP_SIDE * PIXMAP_SIDE))
        self.pixmap = dbus.Array([dbus.Struct((dbus.Int32(PIXMAP_SIDE), dbus.Int32(PIXMAP_SIDE), pixels))],
                                 signature="(iiay)", variant_level=1)

    @dbus.service.method(PROPS, in_signature="s", out_signature="a{sv}", rel_path_keyword="rel")
    def GetAll(self, interface, rel=None):
        if interface != ITEM_INTERFACE:
            return dbus.Dictionary({}, signature="sv")
        return dbus.Dictionary({"Title": dbus.String("flood " + rel.rsplit("item", 1)[-1], variant_level=1),
                                "IconPixmap": self.pixmap}, signature="sv")

    @dbus.service.method(ITEM_INTERFACE, in_signature="ii", out_signature="", rel_path_keyword="rel")
    def Activate(self, x, y, rel=None):
        say("activate /flood" + rel)


def register_all(bus, services):
    """Sends every registration, at most WINDOW outstanding; returns the
    number of error replies once all are answered."""
    loop = GLib.MainLoop()
    state = {"next": 0, "outstanding": 0, "errors": 0}

    def send():
        while state["next"] < len(services) and state["outstanding"] < WINDOW:
            service = services[state["next"]]
            state["next"] += 1
            state["outstanding"] += 1
            bus.call_async(WATCHER, WATCHER_PATH, WATCHER, "RegisterStatusNotifierItem", "s", (service,),
                           lambda *_: done(False), lambda error: done(True), timeout=600)

    def done(failed):
        state["outstanding"] -= 1
        state["errors"] += int(failed)
        send()
        if state["outstanding"] == 0 and state["next"] == len(services):
            loop.quit()

    send()
    loop.run()
    return state["errors"]


def serve_until_stdin_closes():
    loop = GLib.MainLoop()
    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP,
                      lambda fd, cond: (loop.quit(), False)[1] if not sys.stdin.readline() else True)
    loop.run()


def main():
    DBusGMainLoop(set_as_default=True)
    command, count = sys.argv[1], int(sys.argv[2])
    bus = dbus.SessionBus()
    keep = []
    if command == "flood":
        keep.append(Items(bus))
        services = [f"/flood/item{n}" for n in range(1, count + 1)]
    elif command == "placeholders":
        services = [f"placeholder-{n}" for n in range(1, count + 1)]
    else:
        raise SystemExit(f"unknown command {command!r}")
    errors = register_all(bus, services)
    say(json.dumps({"name": bus.get_unique_name(), "errors": errors}))
    serve_until_stdin_closes()


if __name__ == "__main__":
    main()
