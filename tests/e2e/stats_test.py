"""The real program shows this machine's statistics in the bar."""

import re
import unittest

from session import (HeadlessSession, FakeHypr, artefact_path, find_application, labels, start_quorlane,
                     stop_process, wait_until)

CPU = re.compile(r"^ *\d{1,3}%$")
MEM = re.compile(r"^(\d+M|\d+\.\dG)$")
POWER = re.compile(r"^( *\d+\.\dW|  \u2014W)$")
BATTERY = re.compile(r"^( *\d{1,3}%| \u2014)$")


class Statistics(unittest.TestCase):
    def test_the_bar_shows_real_figures(self):
        with HeadlessSession() as s, FakeHypr(s) as hypr:
            hypr.reply("j/workspaces", "[]")
            hypr.reply("j/activeworkspace", '{"id": 1, "name": "1"}')
            app = start_quorlane({**s.env, **hypr.env})
            try:
                # Generous: a loaded machine may take long to bring up the accessibility bus.
                self.assertTrue(find_application(s.env, timeout=60),
                                app.stderr.read().decode() if app.poll() is not None else "not on the bus")

                def stats_texts():
                    texts = [label["text"] or "" for label in labels(s.env)]
                    # The statistics labels follow one another: CPU, memory, power, battery.
                    for i in range(len(texts) - 3):
                        if (CPU.match(texts[i]) and MEM.match(texts[i + 1]) and POWER.match(texts[i + 2])
                                and BATTERY.match(texts[i + 3])):
                            return texts[i:]
                    return None

                found = wait_until(stats_texts, 60)
                self.assertTrue(found, [label["text"] for label in labels(s.env)])
                s.screenshot(artefact_path("stats.png"))
                self.assertIsNone(app.poll(), app.stderr.read().decode() if app.poll() is not None else "")
            finally:
                stop_process(app)


if __name__ == "__main__":
    unittest.main()
