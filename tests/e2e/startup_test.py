"""Start-up and shutdown of the real program in a headless session."""

import os
import re
import signal
import subprocess
import unittest

from session import (HeadlessSession, artefact_path, accessible_tree, find_application, label_texts,
                     start_quorlane, stop_process, wait_until)

CLOCK = re.compile(r"^\S+ \d\d/\d\d \d\d:\d\d$")
APP_ID = "dev.vintorse.quorlane"


def frames(env):
    return [c for c in accessible_tree(env)["children"] if c["role"] in ("frame", "window")]


def name_owned(env, name):
    out = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                          "--object-path", "/org/freedesktop/DBus", "--method",
                          "org.freedesktop.DBus.NameHasOwner", name],
                         env=env, capture_output=True, text=True, timeout=30)
    return out.stdout.strip() == "(true,)"


class Startup(unittest.TestCase):
    def test_shows_the_bar_and_a_second_start_hands_over(self):
        with HeadlessSession() as s:
            app = start_quorlane(s.env)
            try:
                self.assertTrue(find_application(s.env), "the bar never appeared on the accessibility bus")
                self.assertTrue(wait_until(lambda: any(CLOCK.match(t or "") for t in label_texts(s.env))),
                                label_texts(s.env))
                self.assertTrue(name_owned(s.env, APP_ID))
                s.screenshot(artefact_path("startup.png"))

                second = start_quorlane(s.env)
                self.assertEqual(second.wait(60), 0, second.stderr.read().decode())
                self.assertIsNone(app.poll(), "the first instance must keep running")
                self.assertEqual(len(frames(s.env)), 1)
            finally:
                stop_process(app)

    def test_sigterm_ends_it_at_once(self):
        with HeadlessSession() as s:
            app = start_quorlane(s.env)
            try:
                self.assertTrue(find_application(s.env))
                app.send_signal(signal.SIGTERM)
                self.assertEqual(app.wait(30), -signal.SIGTERM)
            finally:
                stop_process(app)

    def test_without_a_display_it_exits_101_with_a_message(self):
        with HeadlessSession() as s:
            env = {k: v for k, v in s.env.items() if k not in ("WAYLAND_DISPLAY", "DISPLAY")}
            app = start_quorlane(env)
            self.assertEqual(app.wait(60), 101)
            self.assertNotEqual(app.stderr.read().strip(), b"")

    def test_an_argument_that_is_not_utf8_exits_101_before_registering(self):
        with HeadlessSession() as s:
            app = subprocess.Popen([os.environ["QUORLANE_BIN"].encode(), b"\xff\xfe"], env=s.env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            self.assertEqual(app.wait(60), 101)
            self.assertIn(b"UTF-8", app.stderr.read())
            self.assertFalse(name_owned(s.env, APP_ID))


if __name__ == "__main__":
    unittest.main()
