"""An ordinary toplevel window (GTK 4 through gi) for tests that need a
client beside the program's layer surfaces. Runs until it is killed."""

import sys

import gi

gi.require_version("Gtk", "4.0")
from gi.repository import GLib, Gtk  # noqa: E402


def main(title):
    loop = GLib.MainLoop()
    window = Gtk.Window(title=title)
    window.set_child(Gtk.Label(label=title))
    window.connect("close-request", lambda *_: loop.quit() or False)
    window.present()
    loop.run()


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "ordinary")
