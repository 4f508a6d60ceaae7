"""A real tray item made with libayatana-appindicator (GTK 3), for tests, on
the session bus and Wayland display of its environment. Run with Debian's
/usr/bin/python3 (python3-gi, gir1.2-ayatanaappindicator3-0.1).

    appindicator_item.py ID TITLE

It prints "connected" once the library has registered the item with the
tray watcher, and runs until its standard input closes or it gets SIGTERM.
"""

import signal
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("AyatanaAppIndicator3", "0.1")
from gi.repository import AyatanaAppIndicator3 as AppIndicator  # noqa: E402
from gi.repository import GLib, Gtk  # noqa: E402


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def main():
    item_id, title = sys.argv[1], sys.argv[2]
    indicator = AppIndicator.Indicator.new(item_id, "dialog-information",
                                           AppIndicator.IndicatorCategory.APPLICATION_STATUS)
    indicator.set_title(title)
    # The library exports its menu over D-Bus and wants one to show.
    menu = Gtk.Menu()
    entry = Gtk.MenuItem(label="Quit")
    entry.connect("activate", lambda *_: Gtk.main_quit())
    menu.append(entry)
    menu.show_all()
    indicator.set_menu(menu)
    indicator.connect("connection-changed",
                      lambda _indicator, connected: say("connected" if connected else "disconnected"))
    indicator.set_status(AppIndicator.IndicatorStatus.ACTIVE)

    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, Gtk.main_quit)
    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP,
                      lambda fd, cond: (Gtk.main_quit(), False)[1] if not sys.stdin.readline() else True)
    Gtk.main()


if __name__ == "__main__":
    main()
