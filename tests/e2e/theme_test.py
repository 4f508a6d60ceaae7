"""The bar's look in the real program: palette, user stylesheet, SIGHUP reload,
and start-up without the icons."""

import os
import signal
import tempfile
import shutil
import unittest

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf  # noqa: E402

from session import (FakeHypr, HeadlessSession, artefact_path, find_application, sighup_caught,  # noqa: E402
                     start_quorlane, stop_process, wait_until)

# A point of the bar's background, clear of the labels and icons, which sit on
# the middle row of its 32 px strip.
PROBE = (400, 3)
ALPHA = 0.92


def pixel(path, x, y):
    pb = GdkPixbuf.Pixbuf.new_from_file(path)
    data = pb.get_pixels()
    at = y * pb.get_rowstride() + x * pb.get_n_channels()
    return tuple(data[at:at + 3])


class Theme(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="quorlane-theme-home.")
        self.addCleanup(shutil.rmtree, self.home, True)
        self.shots = 0

    def write(self, relative, text):
        path = os.path.join(self.home, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)

    def palette(self, background):
        self.write(".cache/wal/colors.json", '{"special": {"background": "%s"}}' % background)

    def wait_for_colour(self, session, app, looks_right, name):
        """Screenshots until the probe pixel satisfies looks_right; returns it."""
        seen = []

        def probe():
            self.assertIsNone(app.poll(), "the program ended")
            self.shots += 1
            path = session.screenshot(artefact_path(f"theme-{name}.png"))
            seen.append(pixel(path, *PROBE))
            return looks_right(seen[-1])

        self.assertTrue(wait_until(probe, 30, 0.3), f"{name}: probe pixel stayed {seen[-1:]}")
        return seen[-1]

    def test_palette_and_user_stylesheet_restyle_live_on_sighup(self):
        red, blue = (224, 16, 16), (16, 16, 224)
        self.palette("#e01010")
        with HeadlessSession() as s:
            env = {**s.env, "HOME": self.home}
            env.pop("XDG_CACHE_HOME", None)
            app = start_quorlane(env)
            try:
                self.assertTrue(find_application(env), "the bar never appeared")
                self.assertTrue(wait_until(lambda: sighup_caught(app.pid)), "SIGHUP never got a handler")

                first = self.wait_for_colour(s, app, lambda p: p[0] > 150 and p[2] < 60, "red")

                self.palette("#1010e0")
                app.send_signal(signal.SIGHUP)
                second = self.wait_for_colour(s, app, lambda p: p[2] > 150 and p[0] < 60, "blue")

                # Same backdrop under both: the difference is the colours'
                # difference scaled by the window's alpha.
                for channel in (0, 2):
                    alpha = (first[channel] - second[channel]) / (red[channel] - blue[channel])
                    self.assertAlmostEqual(alpha, ALPHA, delta=0.03, msg=f"{first} then {second}")

                # A user stylesheet that appears is installed by the next
                # reload and wins over the generated rule; one that goes is
                # dropped by the next.
                self.write(".config/quorlane/style.css", "window.quorlane { background-color: rgb(16, 200, 16); }")
                app.send_signal(signal.SIGHUP)
                self.wait_for_colour(s, app, lambda p: p == (16, 200, 16), "user")

                os.remove(os.path.join(self.home, ".config/quorlane/style.css"))
                app.send_signal(signal.SIGHUP)
                self.wait_for_colour(s, app, lambda p: p == second, "blue-again")

                # A burst: each signal reloads or is merged; the look settles.
                self.palette("#e01010")
                for _ in range(5):
                    app.send_signal(signal.SIGHUP)
                self.wait_for_colour(s, app, lambda p: p == first, "red-again")
                self.assertIsNone(app.poll())
            finally:
                status = stop_process(app)
            self.assertNotIn(b"SIGHUP handler", app.stderr.read())
            self.assertEqual(status, -signal.SIGTERM)

    def test_missing_icons_end_start_up_with_svg_load(self):
        # The copy built for installation reads its icons from the share
        # folder, which a build machine does not have until it is installed.
        build = os.environ["QUORLANE_BUILD_DIR"]
        binary = os.environ["QUORLANE_INSTALLED_BIN"]
        prefix = "/usr/local"
        with open(os.path.join(build, "CMakeCache.txt")) as f:
            for line in f:
                if line.startswith("CMAKE_INSTALL_PREFIX:"):
                    prefix = line.split("=", 1)[1].strip()
        if os.path.exists(os.path.join(prefix, "share", "quorlane", "assets")):
            self.skipTest("the icons are installed on this machine")

        with HeadlessSession() as s, FakeHypr(s) as hypr:
            app = start_quorlane({**s.env, **hypr.env, "HOME": self.home}, binary=binary)
            try:
                self.assertEqual(app.wait(60), -signal.SIGABRT)
            finally:
                stop_process(app)
            self.assertEqual(app.stderr.read().strip().splitlines()[-1], b"svg load")
            self.assertEqual(hypr.requests(), [], "a task started before the fault")


if __name__ == "__main__":
    unittest.main()
