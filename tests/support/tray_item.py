"""A tray item (org.kde.StatusNotifierItem) for tests, on the session bus of
its environment. Run with Debian's /usr/bin/python3 (python3-dbus, gi).

    tray_item.py [--own NAME] [--path PATH] [--register unique|name|path|name-path]
                 [--icon-name NAME] [--title TEXT] [--pixmap W H HEX]...

It waits for org.kde.StatusNotifierWatcher, registers in the chosen form
(the unique name, the owned well-known name, the object path alone, or the
well-known name followed by the path), then prints "ready UNIQUE_NAME".
Each Activate call prints "activate X Y". It runs until its standard input
closes or it gets SIGTERM.
"""

import argparse
import signal
import sys
import time

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

ITEM_INTERFACE = "org.kde.StatusNotifierItem"
PROPS = "org.freedesktop.DBus.Properties"
WATCHER = "org.kde.StatusNotifierWatcher"


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


class Item(dbus.service.Object):
    def __init__(self, bus, path, props):
        super().__init__(bus, path)
        self.props = props

    @dbus.service.method(PROPS, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        if interface != ITEM_INTERFACE:
            return dbus.Dictionary({}, signature="sv")
        return dbus.Dictionary(self.props, signature="sv")

    @dbus.service.method(PROPS, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface != ITEM_INTERFACE or name not in self.props:
            raise dbus.exceptions.DBusException("no such property " + name,
                                                name="org.freedesktop.DBus.Error.UnknownProperty")
        return self.props[name]

    @dbus.service.method(ITEM_INTERFACE, in_signature="ii", out_signature="")
    def Activate(self, x, y):
        say(f"activate {int(x)} {int(y)}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--own")
    parser.add_argument("--path", default="/StatusNotifierItem")
    parser.add_argument("--register", default="unique", choices=["unique", "name", "path", "name-path"])
    parser.add_argument("--icon-name")
    parser.add_argument("--title")
    parser.add_argument("--pixmap", nargs=3, action="append", default=[], metavar=("W", "H", "HEX"))
    args = parser.parse_args()

    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    keep = []
    if args.own:
        keep.append(dbus.service.BusName(args.own, bus, do_not_queue=True))

    props = {}
    if args.icon_name is not None:
        props["IconName"] = dbus.String(args.icon_name, variant_level=1)
    if args.title is not None:
        props["Title"] = dbus.String(args.title, variant_level=1)
    if args.pixmap:
        props["IconPixmap"] = dbus.Array(
            [dbus.Struct((dbus.Int32(int(w)), dbus.Int32(int(h)), dbus.ByteArray(bytes.fromhex(data))),
                         signature="iiay") for w, h, data in args.pixmap],
            signature="(iiay)", variant_level=1)
    item = Item(bus, args.path, props)

    daemon = bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus")
    deadline = time.monotonic() + 30
    while not daemon.NameHasOwner(WATCHER, dbus_interface="org.freedesktop.DBus"):
        if time.monotonic() > deadline:
            raise SystemExit("no tray watcher on the bus")
        time.sleep(0.05)

    unique = bus.get_unique_name()
    service = {"unique": unique, "name": args.own, "path": args.path,
               "name-path": f"{args.own}{args.path}"}[args.register]
    watcher = bus.get_object(WATCHER, "/StatusNotifierWatcher")
    watcher.RegisterStatusNotifierItem(service, dbus_interface=WATCHER)
    say(f"ready {unique}")

    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP,
                      lambda fd, cond: (loop.quit(), False)[1] if not sys.stdin.readline() else True)
    loop.run()
    del item, keep


if __name__ == "__main__":
    main()
