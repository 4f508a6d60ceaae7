"""Where the program's layer surfaces land, seen from the compositor's side:
the strip sway reserves for the bar, an ordinary window below it, the popup
at the top right and the OSD at the bottom centre."""

import os
import subprocess
import sys
import unittest

from osd_pulseaudio import PulseAudio
from session import (HeadlessSession, artefact_path, drawn_box, find_application, label_texts, pixel_at,
                     start_quorlane, stop_process, wait_until)

WIDTH, HEIGHT = 1280, 720
BAR_HEIGHT = 32
# A point of the output that none of the program's surfaces covers: the
# compositor's own backdrop.
BACKDROP_PROBE = (20, HEIGHT - 20)


class Placement(unittest.TestCase):
    def test_surfaces_sit_where_the_compositor_puts_layer_surfaces(self):
        with HeadlessSession() as s, PulseAudio() as pulse:
            app = start_quorlane({**s.env, **pulse.client_env})
            ordinary = None
            try:
                self.assertTrue(find_application(s.env), "the program never appeared on the accessibility bus")
                # The bar reserves its strip: sway leaves the rest to windows.
                self.assertTrue(wait_until(lambda: s.workspace_area() == (0, BAR_HEIGHT, WIDTH, HEIGHT - BAR_HEIGHT)),
                                s.workspace_area())
                self.assertEqual(s.windows_of(app.pid), [], "a layer surface showed up as a window")

                # The strip may be reserved a moment before the bar's first
                # frame lands.
                backdrop = None
                bar = None

                def bar_drawn():
                    nonlocal backdrop, bar
                    shot = s.screenshot(artefact_path("placement-bar.png"))
                    backdrop = pixel_at(shot, *BACKDROP_PROBE)
                    bar = drawn_box(shot, (0, 0, WIDTH, HEIGHT), backdrop)
                    return bar == (0, 0, WIDTH - 1, BAR_HEIGHT - 1)
                self.assertTrue(wait_until(bar_drawn, 20, 0.3), bar)

                # A card: the popup is anchored top and right, 20 px in.
                subprocess.run(["notify-send", "placement", "a card"], env=s.env, check=True, timeout=30)
                self.assertTrue(wait_until(lambda: "placement" in label_texts(s.env)), label_texts(s.env))
                popup = None

                def popup_drawn():
                    nonlocal popup
                    shot = s.screenshot(artefact_path("placement-popup.png"))
                    popup = drawn_box(shot, (WIDTH // 2, BAR_HEIGHT, WIDTH, HEIGHT), backdrop)
                    return popup is not None
                self.assertTrue(wait_until(popup_drawn, 20, 0.3))
                self.assertEqual(popup[2], WIDTH - 1 - 20, popup)
                self.assertEqual(popup[1], BAR_HEIGHT + 20, popup)

                # The OSD: anchored to the bottom edge alone, so centred, 80 px up.
                pulse.pactl("set-sink-volume", "@DEFAULT_SINK@", "40%")
                osd = None

                def osd_drawn():
                    nonlocal osd
                    shot = s.screenshot(artefact_path("placement-osd.png"))
                    osd = drawn_box(shot, (0, HEIGHT // 2, WIDTH, HEIGHT), backdrop)
                    return osd is not None
                if not wait_until(osd_drawn, 5, 0.3):
                    # The subscription may have been a moment behind: two mute
                    # toggles are two more change events.
                    pulse.pactl("set-sink-mute", "@DEFAULT_SINK@", "toggle")
                    pulse.pactl("set-sink-mute", "@DEFAULT_SINK@", "toggle")
                    self.assertTrue(wait_until(osd_drawn, 20, 0.3))
                self.assertEqual(osd[3], HEIGHT - 1 - 80, osd)
                self.assertLessEqual(abs(osd[0] - (WIDTH - 1 - osd[2])), 1, osd)

                # An ordinary window is placed below the bar's strip.
                ordinary = subprocess.Popen(
                    ["/usr/bin/python3", os.path.join(os.path.dirname(__file__), "..", "support",
                                                      "ordinary_window.py"), "ordinary"],
                    env=s.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                self.assertTrue(wait_until(lambda: s.windows_of(ordinary.pid)), "the ordinary window never mapped")
                # Its content starts at the strip's edge, or below it once
                # sway has given it a title bar.
                rect = s.windows_of(ordinary.pid)[0]["rect"]
                self.assertGreaterEqual(rect["y"], BAR_HEIGHT, rect)
                self.assertEqual(rect["y"] + rect["height"], HEIGHT, rect)
                s.screenshot(artefact_path("placement-ordinary.png"))
                self.assertIsNone(app.poll())
            except BaseException:
                sys.stderr.write(f"quorlane exit status: {app.poll()}\n")
                raise
            finally:
                if ordinary is not None:
                    stop_process(ordinary)
                stop_process(app)
                stderr = app.stderr.read()
                sys.stderr.write(stderr.decode(errors="replace"))
            self.assertEqual(stderr, b"")


if __name__ == "__main__":
    unittest.main()
