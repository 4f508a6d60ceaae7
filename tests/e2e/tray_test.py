"""The tray with the real program: an application's tray item appears as a
button, a click activates it, and the button goes when the item leaves; other
tray hosts, reading the watcher's list and following its signals, see the
same items come and go."""

import os
import queue
import re
import shutil
import subprocess
import tempfile
import threading
import unittest

from session import (HeadlessSession, accessible_tree, artefact_path, buttons, click_button, find_application,
                     registered_items,
                     start_quorlane, stop_process, wait_until)

SUPPORT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support")
ITEM = os.path.join(SUPPORT, "tray_item.py")
INDICATOR = os.path.join(SUPPORT, "appindicator_item.py")
WATCHER = "org.kde.StatusNotifierWatcher"
RED_22 = "ffff0000" * (22 * 22)


class LineProcess:
    """A child in the session whose stdout lines are kept in a queue."""

    def __init__(self, env, argv, stdin=subprocess.PIPE):
        self.proc = subprocess.Popen(argv, env=env, stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     text=True)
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
            if stream:
                stream.close()


class ItemProcess(LineProcess):
    """tray_item.py as a child in the session."""

    def __init__(self, env, *args):
        super().__init__(env, ["/usr/bin/python3", ITEM, *args])


class WatcherSignals(LineProcess):
    """What another tray host hears: the watcher's signals, through
    `gdbus monitor`, as (member, item id) in order."""

    SIGNAL = re.compile(r"org\.kde\.StatusNotifierWatcher\.(StatusNotifierItem\w+) \('([^']*)',\)")

    def __init__(self, env):
        super().__init__(env, ["gdbus", "monitor", "--session", "--dest", WATCHER], stdin=subprocess.DEVNULL)
        self.seen = []
        # gdbus subscribes before it looks the owner up, so once it names the
        # owner no signal can pass it by.
        line = self.next_line()
        while line is not None and "is owned by" not in line:
            line = self.next_line()
        if line is None:
            raise RuntimeError("gdbus monitor never found the watcher")

    def heard(self):
        """Every signal heard so far, as (member, item id), in order."""
        while True:
            try:
                line = self.lines.get_nowait()
            except queue.Empty:
                return self.seen
            match = self.SIGNAL.search(line)
            if match:
                self.seen.append((match.group(1), match.group(2)))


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

    def test_appindicator_item_comes_and_goes_for_bar_and_other_hosts(self):
        """A real libayatana-appindicator program: its button carries the
        indicator's title as tooltip, and when the program exits the button
        goes, its id leaves the watcher's list and the hosts are told."""
        title = "Indicator under test"
        with HeadlessSession() as s:
            app = start_quorlane(s.env)
            indicator = monitor = None
            try:
                self.assertTrue(find_application(s.env), "the bar never appeared on the accessibility bus")
                subprocess.run(["gdbus", "wait", "--session", "--timeout", "30", WATCHER], env=s.env, check=True,
                               timeout=60)
                monitor = WatcherSignals(s.env)
                indicator = LineProcess(s.env, ["/usr/bin/python3", INDICATOR, "quorlane-e2e", title])
                connected = indicator.next_line()
                self.assertEqual(connected, "connected", indicator.proc.stderr)

                self.assertTrue(wait_until(lambda: [b["description"] for b in tray_buttons(s.env)] == [title]),
                                buttons(s.env))
                s.screenshot(artefact_path("tray-appindicator.png"))
                self.assertTrue(wait_until(monitor.heard), "no signal heard")
                member, item_id = monitor.heard()[0]
                self.assertEqual(member, "StatusNotifierItemRegistered")
                # The library registers its object path; the id carries its unique name.
                self.assertRegex(item_id, r"^:[0-9.]+/.*quorlane_e2e$")
                self.assertEqual(registered_items(s.env), [item_id])

                indicator.proc.stdin.close()
                self.assertEqual(indicator.proc.wait(timeout=30), 0)
                self.assertTrue(wait_until(lambda: not tray_buttons(s.env)), buttons(s.env))
                self.assertTrue(wait_until(lambda: len(monitor.heard()) >= 2), monitor.heard())
                self.assertEqual(monitor.heard(), [("StatusNotifierItemRegistered", item_id),
                                                   ("StatusNotifierItemUnregistered", item_id)])
                self.assertEqual(registered_items(s.env), [])
                self.assertIsNone(app.poll(), "the bar must keep running")
            finally:
                for child in (indicator, monitor):
                    if child:
                        child.stop()
                stop_process(app)
                errors = app.stderr.read().decode()
                app.stderr.close()
                self.assertEqual(errors, "", errors)


if __name__ == "__main__":
    unittest.main()
