"""Many D-Bus clients in one process, for the flood and churn cases of the
abuse matrix. Run with Debian's /usr/bin/python3 in the session's
environment; prints one JSON object on standard output.

    abuse_clients.py notify CLIENTS CALLS EXPIRE_MS [BODY_BYTES]
        CLIENTS connections, each sending CALLS Notify calls (at most
        WINDOW outstanding per connection), each body BODY_BYTES long
        (default: the word "body"); reports every id answered and every
        error.
    abuse_clients.py churn ITEMS KEEP_EVERY
        ITEMS connections, each serving a StatusNotifierItem and registering
        it by its unique name; every connection whose index is a multiple of
        KEEP_EVERY stays, the others close right after registering (some
        before the watcher read them, some after). Prints the unique names
        of those that stayed, then waits for standard input to close.
"""

import json
import sys

import dbus
import dbus.bus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

WINDOW = 50
NOTIFICATIONS = "org.freedesktop.Notifications"
WATCHER = "org.kde.StatusNotifierWatcher"
ITEM_INTERFACE = "org.kde.StatusNotifierItem"


def notify(clients, calls, expire_ms, body_bytes=0):
    loop = GLib.MainLoop()
    ids, errors = [], []
    pending = [0]

    def send(bus, proxy, state):
        while state["sent"] < calls and state["outstanding"] < WINDOW:
            n = state["sent"]
            state["sent"] += 1
            state["outstanding"] += 1
            pending[0] += 1

            def done(reply=None, error=None):
                state["outstanding"] -= 1
                pending[0] -= 1
                if error is not None:
                    errors.append(str(error))
                else:
                    ids.append(int(reply))
                send(bus, proxy, state)
                if pending[0] == 0 and all(s["sent"] == calls for s in states):
                    loop.quit()

            summary = f"flood {state['index']}/{n}"
            body = (summary + " ") * (body_bytes // (len(summary) + 1) + 1) if body_bytes else "body"
            proxy.Notify(f"flood{state['index']}", dbus.UInt32(0), "", summary, body[:body_bytes or None],
                         dbus.Array([], signature="s"), dbus.Dictionary({}, signature="sv"), dbus.Int32(expire_ms),
                         dbus_interface=NOTIFICATIONS, timeout=600,
                         reply_handler=lambda r: done(reply=r), error_handler=lambda e: done(error=e))

    buses, states = [], []
    for i in range(clients):
        bus = dbus.bus.BusConnection(sys_address())
        buses.append(bus)
        states.append({"index": i, "sent": 0, "outstanding": 0,
                       "proxy": bus.get_object(NOTIFICATIONS, "/org/freedesktop/Notifications",
                                               introspect=False)})
    for bus, state in zip(buses, states):
        send(bus, state["proxy"], state)
    loop.run()
    for bus in buses:
        bus.close()
    print(json.dumps({"ids": ids, "errors": errors[:20], "error_count": len(errors)}), flush=True)


class Item(dbus.service.Object):
    def __init__(self, bus, title):
        super().__init__(bus, "/StatusNotifierItem")
        self.title = title

    @dbus.service.method("org.freedesktop.DBus.Properties", in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return dbus.Dictionary({"Title": dbus.String(self.title, variant_level=1),
                                "IconName": dbus.String("dialog-information", variant_level=1)}, signature="sv")


def churn(items, keep_every):
    loop = GLib.MainLoop()
    kept, objects = [], []
    left = [items]

    def one(i):
        bus = dbus.bus.BusConnection(sys_address())
        item = Item(bus, f"item {i}")
        name = bus.get_unique_name()
        stays = i % keep_every == 0

        def registered(*_):
            left[0] -= 1
            if stays:
                kept.append(name)
                objects.append((bus, item))
            else:
                item.remove_from_connection()
                bus.close()
            if left[0] == 0:
                loop.quit()

        def failed(error):
            print(f"register {i}: {error}", file=sys.stderr, flush=True)
            registered()

        bus.call_async(WATCHER, "/StatusNotifierWatcher", WATCHER, "RegisterStatusNotifierItem", "s", (name,),
                       registered, failed, timeout=600)

    for i in range(items):
        one(i)
    loop.run()
    print(json.dumps({"kept": kept}), flush=True)
    # Serve the kept items until told to go.
    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP,
                      lambda fd, cond: (loop.quit(), False)[1] if not sys.stdin.readline() else True)
    loop.run()
    for bus, item in objects:
        bus.close()


def sys_address():
    import os
    return os.environ["DBUS_SESSION_BUS_ADDRESS"]


def main():
    DBusGMainLoop(set_as_default=True)
    if sys.argv[1] == "notify":
        notify(int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]) if len(sys.argv) > 5 else 0)
    elif sys.argv[1] == "churn":
        churn(int(sys.argv[2]), int(sys.argv[3]))
    else:
        raise SystemExit(f"unknown command {sys.argv[1]!r}")


if __name__ == "__main__":
    main()
