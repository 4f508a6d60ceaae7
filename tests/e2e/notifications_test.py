"""Notifications shown by the real program in a headless session."""

import subprocess
import unittest

from session import (HeadlessSession, artefact_path, find_application, labels, start_quorlane, stop_process,
                     wait_until)

NAME = "org.freedesktop.Notifications"


def run(env, *args):
    return subprocess.run(list(args), env=env, capture_output=True, text=True, timeout=60)


def visible_texts(env):
    return [label["text"] for label in labels(env) if label["visible"]]


class Notifications(unittest.TestCase):
    def test_notify_send_shows_replaces_and_closes_a_card(self):
        with HeadlessSession() as s:
            app = start_quorlane(s.env)
            try:
                self.assertTrue(find_application(s.env), "the program never appeared on the accessibility bus")
                self.assertEqual(run(s.env, "gdbus", "wait", "--session", "--timeout", "30", NAME).returncode, 0)

                summary, body = "Build <b>finished</b>", "3 warnings & 0 errors"
                sent = run(s.env, "notify-send", "-p", "-a", "ci", summary, body)
                self.assertEqual(sent.returncode, 0, sent.stderr)
                self.assertEqual(sent.stdout.strip(), "1")
                self.assertTrue(wait_until(lambda: summary in visible_texts(s.env)), labels(s.env))
                texts = visible_texts(s.env)
                self.assertIn("ci", texts)
                self.assertIn(body, texts)
                s.screenshot(artefact_path("notifications.png"))

                replaced = run(s.env, "notify-send", "-p", "-r", "1", "Deployed")
                self.assertEqual(replaced.stdout.strip(), "1")
                self.assertTrue(wait_until(lambda: "Deployed" in visible_texts(s.env)), labels(s.env))
                self.assertNotIn(summary, visible_texts(s.env))

                closed = run(s.env, "gdbus", "call", "--session", "--dest", NAME, "--object-path",
                             "/org/freedesktop/Notifications", "--method",
                             "org.freedesktop.Notifications.CloseNotification", "1")
                self.assertEqual(closed.stdout.strip(), "()", closed.stderr)
                self.assertTrue(wait_until(lambda: "Deployed" not in visible_texts(s.env)), labels(s.env))
                self.assertIsNone(app.poll(), "the program must keep running")
            finally:
                stop_process(app)
                err = app.stderr.read().decode()
                self.assertEqual(err, "", err)

    def test_tall_cards_at_every_scale_leave_the_popup_drawable(self):
        # Twenty cards of twenty-line texts, or of texts that hid their line
        # breaks behind clusters, once made a surface taller than the
        # renderer can draw at scale 2 or 3, and a text of tabs (which never
        # wrap) one too wide; the process ended.
        lines = "\n".join(f"line {n} of a long text that fills the card" for n in range(20))
        hidden = ("\n" + "\u0301" * 29 + "\u200d\r") * 40
        tabs = "\t" * 5000
        with HeadlessSession() as s:
            app = start_quorlane(s.env)
            try:
                self.assertTrue(find_application(s.env), "the program never appeared on the accessibility bus")
                self.assertEqual(run(s.env, "gdbus", "wait", "--session", "--timeout", "30", NAME).returncode, 0)
                for scale in (1, 2, 3):
                    with self.subTest(scale=scale):
                        self.assertEqual(s.swaymsg("output", "HEADLESS-1", "scale", str(scale)), [{"success": True}])
                        for n in range(25):
                            text = tabs if n == 24 else hidden if n % 2 else lines
                            sent = run(s.env, "notify-send", "-t", "60000", "-a", text, text, text)
                            self.assertEqual(sent.returncode, 0, sent.stderr)
                        later = f"a later card at scale {scale}"
                        self.assertEqual(run(s.env, "notify-send", "-t", "60000", later).returncode, 0)
                        self.assertTrue(wait_until(lambda: later in visible_texts(s.env)), labels(s.env))
                        s.screenshot(artefact_path(f"notifications-tall-scale-{scale}.png"))
                        self.assertIsNone(app.poll(), "the program must keep running")
            finally:
                stop_process(app)
                err = app.stderr.read().decode()
                self.assertEqual(err, "", err)


if __name__ == "__main__":
    unittest.main()
