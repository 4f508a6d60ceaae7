"""The workspace buttons of the real program against the fake compositor."""

import json
import os
import re
import unittest

from session import (FakeHypr, HeadlessSession, artefact_path, buttons, click_button, find_application,
                     label_texts, start_quorlane, stop_process, wait_until)

CLOCK = re.compile(r"^\S+ \d\d/\d\d \d\d:\d\d$")
# A named workspace whose name would break out of a Lua string or read as
# more arguments if it were sent unescaped.
WEB = 'my "web", 2 \\ B\u00fcro'


def workspace(wid, name):
    return {"id": wid, "name": name, "monitor": "HEADLESS-1", "monitorID": 0, "windows": 1,
            "hasfullscreen": False, "lastwindow": "0x1", "lastwindowtitle": "kitty", "ispersistent": False}


def button_names(env):
    return [b["name"] for b in buttons(env)]


class Workspaces(unittest.TestCase):
    def test_buttons_follow_the_compositor_and_clicks_switch(self):
        with HeadlessSession() as s, FakeHypr(s) as hypr:
            hypr.reply("j/workspaces", json.dumps([workspace(5, "five"), workspace(-98, "special:scratch"),
                                                   workspace(1, "one"), workspace(-1337, WEB)]))
            hypr.reply("j/activeworkspace", json.dumps(workspace(1, "one")))
            app = start_quorlane({**s.env, **hypr.env})
            try:
                self.assertTrue(find_application(s.env), "the bar never appeared on the accessibility bus")
                expected = [WEB, "special:scratch", "one", "five"]  # sorted by id
                self.assertTrue(wait_until(lambda: button_names(s.env) == expected), button_names(s.env))
                self.assertTrue(hypr.wait_event_clients(1))
                self.assertEqual(hypr.requests(), ["j/workspaces", "j/activeworkspace"])

                # A Lua configuration (Hyprland's default): one request a click.
                self.click_all(s, hypr, ["five", "special:scratch", WEB], 3)
                self.assertEqual(hypr.requests()[2:], [
                    "j/dispatch hl.dsp.focus({ workspace = 5 })",
                    'j/dispatch hl.dsp.workspace.toggle_special("scratch")',
                    'j/dispatch hl.dsp.focus({ workspace = "name:my \\"web\\", 2 \\\\ B\\195\\188ro" })',
                ])
                self.assertEqual(hypr.actions(), ["workspace 5", "togglespecialworkspace scratch",
                                                  "workspace name:" + WEB])

                # The user switches to a hyprlang configuration: the next click
                # learns it with one more request, later clicks send one.
                hypr.config("classic")
                self.click_all(s, hypr, ["five", "special:scratch", WEB], 4)
                self.assertEqual(hypr.requests()[5:], [
                    "j/dispatch hl.dsp.focus({ workspace = 5 })",
                    "j/dispatch workspace 5",
                    "j/dispatch togglespecialworkspace scratch",
                    "j/dispatch workspace name:" + WEB,
                ])
                self.assertEqual(hypr.actions()[3:], ["workspace 5", "togglespecialworkspace scratch",
                                                      "workspace name:" + WEB])

                # A rename is dropped: no request, the label stays.
                hypr.event("renameworkspace>>1,uno\n")
                hypr.reply("j/workspaces", json.dumps([workspace(5, "five"), workspace(-98, "special:scratch"),
                                                       workspace(1, "one"), workspace(-1337, WEB),
                                                       workspace(3, "three")]))
                hypr.event("createworkspacev2>>3,three\n")
                expected = [WEB, "special:scratch", "one", "three", "five"]
                self.assertTrue(wait_until(lambda: button_names(s.env) == expected), button_names(s.env))
                self.assertEqual(hypr.requests()[9:], ["j/workspaces"])
                s.screenshot(artefact_path("workspaces.png"))

                # The compositor goes away: the bar keeps its buttons.
                hypr.close_events()
                hypr.reply("j/workspaces", "[]")
                hypr.event("destroyworkspacev2>>3,three\n")  # no client is left to see it
                self.assertEqual(button_names(s.env), expected)
                self.assertEqual(len(hypr.requests()), 10)
                self.assertIsNone(app.poll())
            finally:
                stop_process(app)
            self.assertEqual(app.stderr.read(), b"")

    def test_named_and_special_workspaces_of_hyprland_057(self):
        # 0.57 lists named and special workspaces without an id and names them
        # by their address in its events; a restart must still show them.
        with HeadlessSession() as s, FakeHypr(s) as hypr:
            hypr.version("0.57")
            for name in ("web", "3", "special:magic"):
                hypr.add_workspace(name)
            app = start_quorlane({**s.env, **hypr.env})
            try:
                self.assertTrue(find_application(s.env), "the bar never appeared on the accessibility bus")
                expected = ["web", "special:magic", "1", "3"]
                self.assertTrue(wait_until(lambda: button_names(s.env) == expected), button_names(s.env))
                self.assertTrue(hypr.wait_event_clients(1))

                self.click_all(s, hypr, ["web", "special:magic"], 2)
                self.assertEqual(hypr.requests()[2:], [
                    'j/dispatch hl.dsp.focus({ workspace = "name:web" })',
                    'j/dispatch hl.dsp.workspace.toggle_special("magic")',
                ])
                self.assertEqual(hypr.actions(), ["workspace name:web", "togglespecialworkspace magic"])

                hypr.add_workspace("mail")
                expected = ["web", "mail", "special:magic", "1", "3"]
                self.assertTrue(wait_until(lambda: button_names(s.env) == expected), button_names(s.env))
                self.assertIsNone(app.poll())
            finally:
                stop_process(app)
            self.assertEqual(app.stderr.read(), b"")

    def click_all(self, session, hypr, names, requests):
        """Clicks each button in turn, each once the one before has been
        answered; `requests` is how many they send in all."""
        before = len(hypr.requests())
        for name in names:
            click_button(session.env, name)
            # The click waits for its answer on the main thread, so the bar
            # answering again means its requests are done.
            button_names(session.env)
        self.assertTrue(hypr.wait_requests(before + requests), hypr.requests())
        self.assertEqual(len(hypr.requests()), before + requests, hypr.requests())

    def test_without_a_compositor_there_are_no_buttons_and_the_rest_works(self):
        with HeadlessSession() as s:
            app = start_quorlane({**s.env, "HYPRLAND_INSTANCE_SIGNATURE": "not-running"})
            try:
                self.assertTrue(find_application(s.env))
                self.assertTrue(wait_until(lambda: any(CLOCK.match(t or "") for t in label_texts(s.env))),
                                label_texts(s.env))
                self.assertEqual(button_names(s.env), [])
                self.assertIsNone(app.poll())
            finally:
                stop_process(app)
            self.assertEqual(app.stderr.read(), b"")


if __name__ == "__main__":
    unittest.main()
