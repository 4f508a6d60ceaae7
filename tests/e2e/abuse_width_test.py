"""What the bar holds cannot make it wider than its output: a tray flood from
one client, a flood of items whose names nobody owns, thousands of
workspaces and a workspace name of megabytes, against the real program. The
bar keeps its output's width (seen by the accessibility bridge and on the
screen: the clock in the middle, the statistics beside it), every button is
there in its order, the watcher lists every item, the last item still
answers a click and the rest of the program still works.

The main thread's CPU time for each flood is printed for the record; no
figure is asserted."""

import json
import os
import re
import subprocess
import sys
import time
import unittest

from abuse_session import (UPDATE_TIMEOUT, WATCHER, Sandbox, memory_label, private_runtime_dir, stop_and_collect,
                           wait_for_name)
from session import (FakeHypr, HeadlessSession, artefact_path, drawn_box, find_application, pixel_at,
                     registered_items, wait_until)

HERE = os.path.dirname(os.path.abspath(__file__))
CLIENTS = os.path.join(HERE, "..", "support", "abuse_width_clients.py")
WIDTH, HEIGHT = 1280, 720
FLOOD = 3000
WORKSPACES = 3000
HUGE_NAME_BYTES = 4 << 20
# What a workspace button shows of a name at most: its first 512 characters,
# the last an ellipsis.
SHOWN_NAME_CHARS = 512
# The lowest ids get buttons, this many; the rest would lie past any output.
MAX_WORKSPACE_BUTTONS = 500
CLOCK = re.compile(r"^\S+ \d\d/\d\d \d\d:\d\d$")
BACKDROP_PROBE = (20, HEIGHT - 20)
# A flood takes the watcher a while to read: generous for a loaded machine.
FLOOD_TIMEOUT = 300


def workspace(wid, name):
    return {"id": wid, "name": name, "monitor": "HEADLESS-1", "monitorID": 0, "windows": 1,
            "hasfullscreen": False, "lastwindow": "0x1", "lastwindowtitle": "kitty", "ispersistent": False}


def main_thread_cpu_seconds(pid):
    with open(f"/proc/{pid}/task/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def bar(env, click=None):
    """The bar as the accessibility bridge sees it (see atspi_bar)."""
    proc = subprocess.run(["/usr/bin/python3", os.path.abspath(__file__), "atspi", json.dumps(click)], env=env,
                          capture_output=True, text=True, timeout=120)
    if proc.returncode != 0:
        raise RuntimeError(f"AT-SPI: {proc.stderr.strip()}")
    return json.loads(proc.stdout)


def bar_safe(env):
    try:
        return bar(env)
    except (RuntimeError, subprocess.TimeoutExpired):
        return None


def shown(app, env, group, count):
    """The bar once `group` holds `count` buttons; true also once the
    program has ended, so that a wait stops."""
    if app.poll() is not None:
        return True
    seen = bar_safe(env)
    return seen if seen and seen[group]["count"] == count else None


class Width(unittest.TestCase):
    def start(self, s, hypr=None):
        box = Sandbox(s)
        app = box.start({**s.env, **(hypr.env if hypr else {})})
        self.assertTrue(find_application(s.env, timeout=60), "the bar never appeared")
        self.assertTrue(wait_for_name(s.env, WATCHER))
        return box, app

    def assert_fits(self, s, app, where):
        """The bar is its output's width: for the toolkit, and on the screen,
        where the clock sits in the middle with the statistics right of it."""
        self.assertIsNone(app.poll(), f"{where}: the program ended")
        seen = bar(s.env)
        self.assertEqual(seen["width"], WIDTH, f"{where}: {seen}")
        clock = seen["clock"]
        self.assertIsNotNone(clock, f"{where}: no clock: {seen}")
        self.assertLessEqual(abs(clock["x"] + clock["width"] / 2 - WIDTH / 2), 1, f"{where}: {seen}")
        self.assertTrue(seen["stats"] and all(clock["x"] + clock["width"] <= x and x + w <= WIDTH
                                              for x, w, _ in seen["stats"]), f"{where}: {seen}")
        shot = s.screenshot(artefact_path(f"abuse-width-{where}.png"))
        backdrop = pixel_at(shot, *BACKDROP_PROBE)
        drawn = drawn_box(shot, (0, 0, WIDTH, 64), backdrop)
        self.assertEqual((drawn[0], drawn[2]), (0, WIDTH - 1), f"{where}: bar drawn at {drawn}")
        # The clock's text is drawn where the toolkit put it.
        text = drawn_box(shot, (int(clock["x"]), 2, int(clock["x"] + clock["width"]), 28),
                         pixel_at(shot, int(clock["x"]), 1))
        self.assertIsNotNone(text, f"{where}: nothing drawn where the clock is")
        return seen

    def still_answers(self, s, app, box, where):
        """The statistics still reach the bar: a new memory figure shows (the
        common probe walks every button, which these bars have thousands of)."""
        self.assertIsNone(app.poll(), f"{where}: the program ended")
        if not box.namespaced:
            return
        box.set_memory_used(box.used_mib + 1)
        want = memory_label(box.used_mib)
        self.assertTrue(wait_until(lambda: want in [t for _, _, t in (bar_safe(s.env) or {}).get("stats", [])],
                                   UPDATE_TIMEOUT, 0.5), f"{where}: the memory label never showed {want}")

    def test_a_tray_flood_and_unowned_names_keep_the_bar_within_its_output(self):
        for kind in ("flood", "placeholders"):
            with self.subTest(kind), private_runtime_dir(), HeadlessSession() as s:
                box, app = self.start(s)
                client = None
                try:
                    cpu_before, started = main_thread_cpu_seconds(app.pid), time.monotonic()
                    client = subprocess.Popen(["/usr/bin/python3", CLIENTS, kind, str(FLOOD)], env=s.env,
                                              stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                              stderr=subprocess.PIPE, text=True)
                    line = client.stdout.readline()
                    self.assertTrue(line, client.stderr.read() if client.poll() is not None else "no answer")
                    sent = json.loads(line)
                    self.assertEqual(sent["errors"], 0)
                    ids = ([sent["name"] + f"/flood/item{n}" for n in range(1, FLOOD + 1)] if kind == "flood"
                           else [f"placeholder-{n}/StatusNotifierItem" for n in range(1, FLOOD + 1)])

                    seen = wait_until(lambda: shown(app, s.env, "tray", FLOOD), FLOOD_TIMEOUT, 1.0)
                    self.assertIsNone(app.poll(), f"{kind}: the program ended")
                    self.assertTrue(seen, f"{kind}: not every item got a button: {bar_safe(s.env)}")
                    shown_after = time.monotonic() - started
                    cpu = main_thread_cpu_seconds(app.pid) - cpu_before
                    print(f"\n{kind}: {FLOOD} tray buttons within {shown_after:.1f} s; main thread "
                          f"{cpu:.2f} s of CPU", file=sys.stderr)

                    self.assert_fits(s, app, kind)
                    # In the order the items came; other hosts see them all.
                    tray = seen["tray"]
                    want_first = [f"flood {n}" if kind == "flood" else None for n in (1, 2)]
                    want_last = [f"flood {n}" if kind == "flood" else None for n in (FLOOD - 1, FLOOD)]
                    self.assertEqual(tray["first"], want_first, tray)
                    self.assertEqual(tray["last"], want_last, tray)
                    self.assertEqual(registered_items(s.env), ids)

                    if kind == "flood":
                        # The last button, cut off the screen, still activates its item.
                        bar(s.env, click={"group": "tray", "index": -1})
                        activated = client.stdout.readline().strip()
                        self.assertEqual(activated, f"activate /flood/item{FLOOD}")
                    self.still_answers(s, app, box, f"after the {kind}")
                finally:
                    if client is not None:
                        client.stdin.close()
                        client.wait(60)
                        client.stdout.close()
                        client.stderr.close()
                    status, err = stop_and_collect(app)
                self.assertEqual(err, "", err)

    def test_thousands_of_workspaces_and_a_name_of_megabytes(self):
        lists = {
            "thousands": [workspace(n, str(n)) for n in range(WORKSPACES, 0, -1)],
            "huge-name": [workspace(1, "W" * HUGE_NAME_BYTES), workspace(2, "two\n" * 100000)],
        }
        for kind, workspaces in lists.items():
            with self.subTest(kind), private_runtime_dir(), HeadlessSession() as s, FakeHypr(s) as hypr:
                hypr.reply("j/workspaces", json.dumps(workspaces))
                hypr.reply("j/activeworkspace", json.dumps(workspaces[-1]))
                hypr.reply("j/dispatch workspace 1", "ok")
                box, app = self.start(s, hypr)
                try:
                    buttons = min(len(workspaces), MAX_WORKSPACE_BUTTONS)
                    seen = wait_until(lambda: shown(app, s.env, "workspaces", buttons), 120, 1.0)
                    self.assertIsNone(app.poll(), f"{kind}: the program ended")
                    self.assertTrue(seen, f"{kind}: {bar_safe(s.env)}")
                    self.assert_fits(s, app, kind)
                    names = seen["workspaces"]["first"] + seen["workspaces"]["last"]
                    if kind == "thousands":
                        self.assertEqual(names, ["1", "2", str(buttons - 1), str(buttons)])
                    else:
                        self.assertEqual(names[0], "W" * (SHOWN_NAME_CHARS - 1) + "\u2026")
                        self.assertEqual(names[1], "two\u2026")
                    # Clicks still go to the compositor.
                    bar(s.env, click={"group": "workspaces", "index": 0})
                    self.assertTrue(hypr.wait_requests(3), hypr.requests())
                    self.assertTrue(wait_until(lambda: hypr.actions() == ["workspace 1"], 10, 0.1),
                                    hypr.actions())
                    self.still_answers(s, app, box, f"after {kind}")
                finally:
                    status, err = stop_and_collect(app)
                self.assertEqual(err, "", err)


def atspi_bar(click):
    """The bar window's width, the clock's and the statistics' extents (x,
    width, in the window), and the two groups of buttons (workspaces: their
    names; tray: their tooltips), each as its count and its first and last
    two. A group of thousands is read at its ends only. With `click`
    ({"group", "index"}), activates that button instead."""
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi

    def find_app():
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            a = desktop.get_child_at_index(i)
            if a is not None and a.get_name() == "quorlane":
                return a
        return None
    app = wait_until(find_app, 30, 0.2)
    if app is None:
        raise SystemExit("no quorlane on the accessibility bus")
    window = None
    for i in range(app.get_child_count()):
        w = app.get_child_at_index(i)
        if w is not None and w.get_name() == "quorlane":
            window = w
    if window is None:
        raise SystemExit("no bar window")

    def extent(node):
        r = Atspi.Component.get_extents(node, Atspi.CoordType.WINDOW)
        return {"x": r.x, "width": r.width}

    buttons = (Atspi.Role.PUSH_BUTTON, Atspi.Role.TOGGLE_BUTTON)
    out = {"width": Atspi.Component.get_extents(window, Atspi.CoordType.WINDOW).width, "clock": None,
           "stats": [], "workspaces": {"count": 0, "first": [], "last": []},
           "tray": {"count": 0, "first": [], "last": []}}
    groups = {}

    def walk(node, after_clock):
        n = node.get_child_count()
        first = node.get_child_at_index(0) if n else None
        if first is not None and first.get_role() in buttons:
            group = "tray" if after_clock else "workspaces"
            groups[group] = node
            pick = list(range(min(n, 2))) + list(range(max(2, n - 2), n))
            kids = [node.get_child_at_index(i) for i in pick]
            key = (lambda k: k.get_description()) if group == "tray" else (lambda k: k.get_name())
            values = [key(k) or None for k in kids]
            out[group] = {"count": n, "first": values[:min(n, 2)], "last": values[min(n, 2):]}
            return after_clock
        for i in range(n):
            child = node.get_child_at_index(i)
            if child is None:
                continue
            if child.get_role() == Atspi.Role.LABEL:
                text = Atspi.Text.get_text(child, 0, Atspi.Text.get_character_count(child))
                if CLOCK.match(text or ""):
                    out["clock"] = extent(child)
                    after_clock = True
                elif after_clock and child.get_state_set().contains(Atspi.StateType.VISIBLE) and text:
                    e = extent(child)
                    out["stats"].append((e["x"], e["width"], text))
            else:
                after_clock = walk(child, after_clock)
        return after_clock

    walk(window, False)
    if click is not None:
        node = groups[click["group"]]
        index = click["index"] % node.get_child_count()
        return bool(Atspi.Action.do_action(node.get_child_at_index(index), 0))
    return out


if __name__ == "__main__" and sys.argv[1:2] == ["atspi"]:
    print(json.dumps(atspi_bar(json.loads(sys.argv[2]))))
elif __name__ == "__main__":
    unittest.main()
