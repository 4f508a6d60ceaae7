"""The tray with the real program: an application's tray item appears as a
button, a click activates it, and the button goes when the item leaves."""

import os
import queue
import shutil
import subprocess
import tempfile
import threading
import unittest

from session import (HeadlessSession, accessible_tree, artefact_path, buttons, click_button, find_application,
                     start_quorlane, stop_process, wait_until)

ITEM = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "tray_item.py")
RED_22 = "ffff0000" * (22 * 22)


class ItemProcess:
    """tray_item.py as a child in the session; its stdout lines in a queue."""

    def __init__(self, env, *args):
        self.proc = subprocess.Popen(["/usr/bin/python3", ITEM, *args], env=env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line.strip())

    def next_line(self, timeout=30):
        try:
            return self.lines.get(timeout=timeout)
        except queue.Empty:
            return None

    def stop(self):
        stop_process(self.proc)
        for stream in (self.proc.stdin, self.proc.stderr):
            stream.close()


# GTK 4.8 gives a button with only an image no accessible name of its own
# (the tooltip is not used), so AT-SPI reports the type name; the bar's
# other buttons (workspaces) carry their label text.
UNNAMED_BUTTON = "gtkmm__GtkButton"


def tray_buttons(env):
    return [b for b in buttons(env) if b["name"] == UNNAMED_BUTTON]


class Tray(unittest.TestCase):
    def setUp(self):
        # The session's dbus-daemon starts the accessibility bus launcher with
        # this process's environment; without a runtime folder of its own the
        # launcher's socket falls back to ~/.cache/at-spi, which every
        # concurrent session on the machine shares and overwrites.
        runtime_dir = tempfile.mkdtemp(prefix="quorlane-tray-e2e.")
        self.addCleanup(shutil.rmtree, runtime_dir, True)
        previous = os.environ.get("XDG_RUNTIME_DIR")
        os.environ["XDG_RUNTIME_DIR"] = runtime_dir
        self.addCleanup(lambda: os.environ.pop("XDG_RUNTIME_DIR") if previous is None
                        else os.environ.__setitem__("XDG_RUNTIME_DIR", previous))

    def test_item_shows_activates_and_goes(self):
        with HeadlessSession() as s:
            app = start_quorlane(s.env)
            item = None
            try:
                self.assertTrue(find_application(s.env), "the bar never appeared on the accessibility bus")
                item = ItemProcess(s.env, "--title", "Test item", "--pixmap", "22", "22", RED_22,
                                   "--own", "org.example.TrayE2E", "--register", "name")
                ready = item.next_line()
                self.assertTrue(ready and ready.startswith("ready "), (ready, item.proc.stderr))

                self.assertTrue(wait_until(lambda: len(tray_buttons(s.env)) == 1), accessible_tree(s.env))
                s.screenshot(artefact_path("tray.png"))

                click_button(s.env, UNNAMED_BUTTON)
                self.assertEqual(item.next_line(), "activate 0 0")

                item.stop()
                self.assertTrue(wait_until(lambda: not tray_buttons(s.env)), buttons(s.env))
                self.assertIsNone(app.poll(), "the bar must keep running")
            finally:
                if item and item.proc.poll() is None:
                    item.stop()
                stop_process(app)
                errors = app.stderr.read().decode()
                app.stderr.close()
                self.assertEqual(errors, "", errors)


if __name__ == "__main__":
    unittest.main()
