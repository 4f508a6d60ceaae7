"""The OSD of the real program, driven by a real PulseAudio server."""

import os
import shutil
import tempfile
import unittest

from osd_pulseaudio import PulseAudio
from session import (HeadlessSession, accessible_tree, artefact_path, find_application,
                     start_quorlane, stop_process, wait_until)

TIMEOUT = 20.0


def _nodes(node):
    yield node
    for child in node["children"]:
        yield from _nodes(child)


def osd_texts(env):
    """The label texts of the OSD window, the one window with a progress bar,
    or [] while it is not shown (GTK lists shown windows only)."""
    for window in accessible_tree(env)["children"]:
        nodes = list(_nodes(window))
        if any(n["role"] == "progress bar" for n in nodes):
            return [n["text"] for n in nodes if n["role"] == "label"]
    return []


class Osd(unittest.TestCase):
    def setUp(self):
        # The accessibility bus launcher that the private session bus starts
        # puts its socket in the runtime folder it inherits, else in
        # ~/.cache/at-spi, which concurrent sessions of the same user would
        # share and take from each other.
        self._runtime = tempfile.mkdtemp(prefix="quorlane-osd-e2e.")
        self._saved_runtime = os.environ.get("XDG_RUNTIME_DIR")
        os.environ["XDG_RUNTIME_DIR"] = self._runtime

    def tearDown(self):
        if self._saved_runtime is None:
            os.environ.pop("XDG_RUNTIME_DIR", None)
        else:
            os.environ["XDG_RUNTIME_DIR"] = self._saved_runtime
        shutil.rmtree(self._runtime, ignore_errors=True)

    def test_a_volume_change_shows_the_osd_until_it_hides(self):
        with HeadlessSession() as s, PulseAudio() as pulse:
            app = start_quorlane({**s.env, **pulse.client_env})
            try:
                self.assertTrue(find_application(s.env), "the program never appeared on the accessibility bus")
                # The OSD's window is hidden until the first change.
                self.assertEqual(osd_texts(s.env), [])
                # Its `pactl subscribe` is a client of the server (besides the
                # pactl that asks).
                self.assertTrue(wait_until(lambda: pulse.clients().count("pactl") >= 2, TIMEOUT), pulse.clients())

                pulse.pactl("set-sink-volume", "@DEFAULT_SINK@", "150%")
                shown = wait_until(lambda: osd_texts(s.env) == ["Volume", "150%"], 5)
                if not shown:
                    # The subscription may have been a moment behind the
                    # client's connection: two mute toggles are two more
                    # change events and leave the state as it was.
                    pulse.pactl("set-sink-mute", "@DEFAULT_SINK@", "toggle")
                    pulse.pactl("set-sink-mute", "@DEFAULT_SINK@", "toggle")
                    shown = wait_until(lambda: osd_texts(s.env) == ["Volume", "150%"], TIMEOUT)
                self.assertTrue(shown, accessible_tree(s.env))
                s.screenshot(artefact_path("osd-volume.png"))

                # Hidden two seconds after the last event.
                self.assertTrue(wait_until(lambda: osd_texts(s.env) == [], TIMEOUT), osd_texts(s.env))

                pulse.pactl("set-sink-mute", "@DEFAULT_SINK@", "1")
                self.assertTrue(wait_until(lambda: osd_texts(s.env) == ["Volume (Muted)", "150%"], TIMEOUT),
                                osd_texts(s.env))
                self.assertIsNone(app.poll())
            finally:
                stop_process(app)
            self.assertEqual(app.stderr.read(), b"")


if __name__ == "__main__":
    unittest.main()
