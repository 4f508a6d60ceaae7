"""A misbehaving compositor: event lines cut off, garbage and over-long,
replies that are not JSON, and a compositor that takes a click's request and
never answers. The bar must run on and everything else must keep working."""

import json
import unittest

from abuse_session import Probe, Sandbox, private_runtime_dir, stop_and_collect
from session import FakeHypr, HeadlessSession, buttons, click_button, find_application, wait_until


def workspace(wid, name):
    return {"id": wid, "name": name, "monitor": "HEADLESS-1", "monitorID": 0, "windows": 1,
            "hasfullscreen": False, "lastwindow": "0x1", "lastwindowtitle": "kitty", "ispersistent": False}


def names(env):
    try:
        return [b["name"] for b in buttons(env)]
    except RuntimeError:
        return None


class CompositorAbuse(unittest.TestCase):
    def start(self, s, hypr):
        box = Sandbox(s)
        app = box.start({**s.env, **hypr.env})
        self.assertTrue(find_application(s.env, timeout=60), "the bar never appeared")
        return app, Probe(self, s, app, box)

    def test_garbage_long_and_cut_event_lines(self):
        with private_runtime_dir(), HeadlessSession() as s, FakeHypr(s) as hypr:
            hypr.reply("j/workspaces", json.dumps([workspace(1, "one")]))
            hypr.reply("j/activeworkspace", json.dumps(workspace(1, "one")))
            app, probe = self.start(s, hypr)
            try:
                self.assertTrue(wait_until(lambda: names(s.env) == ["one"]), names(s.env))
                self.assertTrue(hypr.wait_event_clients(1))

                # Lines that are not events, or events with broken arguments:
                # each is dropped and the stream goes on.
                for line in ("garbage without separator", ">>", "workspacev2>>", "workspacev2>>x,y",
                             "createworkspacev2>>99999999999999999999,big", "workspacev2>>-,",
                             "\x01\x02\x7f>>\x00", "destroyworkspacev2>>1", ",,,>>,,,"):
                    hypr.event(line + "\n")
                # A line far longer than any event, then a real one.
                hypr.event("createworkspacev2>>2," + "x" * (4 << 20) + "\n")
                hypr.reply("j/workspaces", json.dumps([workspace(1, "one"), workspace(2, "two")]))
                hypr.event("createworkspacev2>>2,two\n")
                self.assertTrue(wait_until(lambda: names(s.env) == ["one", "two"], 40), names(s.env))
                probe.check("after garbage events")

                # A reply that is not JSON (or not the right JSON): the
                # buttons stay as they were.
                for reply in ("not json", "[", '{"id": 1}', "[1, 2, 3]", "\xff\xfe", "[]  trailing"):
                    hypr.reply("j/workspaces", reply)
                    before = len(hypr.requests())
                    hypr.event("destroyworkspacev2>>2,two\n")
                    self.assertTrue(hypr.wait_requests(before + 1), hypr.requests())
                self.assertEqual(names(s.env), ["one", "two"])

                # The socket closes in the middle of a line: the stream ends,
                # the bar keeps its buttons and runs on.
                hypr.event("workspacev2>>2,tw")
                hypr.close_events()
                probe.check("after the event socket closed mid-line")
                self.assertEqual(names(s.env), ["one", "two"])
            finally:
                status, err = stop_and_collect(app)
            self.assertEqual(err, "", err)

    def test_a_compositor_that_never_answers_a_click(self):
        with private_runtime_dir(), HeadlessSession() as s, FakeHypr(s) as hypr:
            hypr.reply("j/workspaces", json.dumps([workspace(1, "one"), workspace(2, "two")]))
            hypr.reply("j/activeworkspace", json.dumps(workspace(1, "one")))
            app, probe = self.start(s, hypr)
            try:
                self.assertTrue(wait_until(lambda: names(s.env) == ["one", "two"]), names(s.env))
                hypr.hang(True)
                before = len(hypr.requests())
                for n in range(1, 4):
                    click_button(s.env, "two")
                    self.assertTrue(hypr.wait_requests(before + n, 60), hypr.requests())
                # Each click gave up after its time limit: the bar still
                # answers, shows a card and updates its statistics.
                probe.check("with a silent compositor")
                hypr.hang(False)
                click_button(s.env, "two")
                self.assertTrue(hypr.wait_requests(before + 4, 60), hypr.requests())
                self.assertEqual(hypr.requests()[-1], "j/dispatch hl.dsp.focus({ workspace = 2 })")
            finally:
                status, err = stop_and_collect(app)
            self.assertEqual(err, "", err)


if __name__ == "__main__":
    unittest.main()
