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


if __name__ == "__main__":
    unittest.main()
