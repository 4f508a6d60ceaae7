"""A notification flood and tray churn against the real program: every call
answered, nothing lost, no button or listed item left behind, and the memory
settles back. Figures (RSS before, after, settled) are printed for the record;
the bound asserted is wide enough that a loaded machine cannot fail it."""

import json
import os
import subprocess
import sys
import time
import unittest

from abuse_session import (NOTIFICATIONS, TRAY_BUTTON, WATCHER, Probe, Sandbox, close_bar_window,
                           private_runtime_dir, rss_split_kib, stop_and_collect, wait_for_name)
from session import HeadlessSession, buttons, find_application, registered_items, wait_until

CLIENTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "abuse_clients.py")
FLOOD_CLIENTS = 20
FLOOD_CALLS = 500  # per client: 10 000 in all
CHURN_ITEMS = 1000
KEEP_EVERY = 10  # every tenth item stays: 100 buttons
# Cards of the flood live one second, so the popup has settled well within
# the settle time below.
FLOOD_EXPIRE_MS = 1000
SETTLE_SECONDS = 20
# Growth of the process's own memory over the measured round, after settling,
# in KiB. Measured here with the cairo renderer: under 1 MiB (the first
# flood, the warm-up, brings caches and arenas up by about 7 MiB).
#
# The window buffers are left out of the bound and printed apart: GTK 4.8's
# cairo renderer never frees a buffer that the compositor still holds when
# the window changes size, and headless sway with its pixman renderer holds
# the current buffer until the next commit. Every resize of the popup (each
# card that changes its height) and of the bar (the churn's hundred buttons
# overflow it) then leaves one buffer behind: tens to hundreds of MiB here.
# A compositor that copies a buffer when it is committed and releases it at
# once does not cause this.
RSS_GROWTH_BOUND_KIB = 32 * 1024


def tray_button_count(env):
    try:
        return sum(1 for b in buttons(env) if b["name"] == TRAY_BUTTON)
    except RuntimeError:
        return -1


def clients(env, *args, stdin=None):
    return subprocess.Popen(["/usr/bin/python3", CLIENTS, *map(str, args)], env=env, stdin=stdin,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


class Flood(unittest.TestCase):
    def test_flood_and_churn_lose_nothing_and_memory_settles(self):
        leak_check = "asan" in os.environ.get("QUORLANE_BIN", "") or os.environ.get("LSAN_OPTIONS")
        with private_runtime_dir(), HeadlessSession(closable_output=bool(leak_check)) as s:
            box = Sandbox(s)
            app = box.start(s.env)
            churn = None
            try:
                self.assertTrue(find_application(s.env, timeout=60), "the bar never appeared")
                self.assertTrue(wait_for_name(s.env, NOTIFICATIONS) and wait_for_name(s.env, WATCHER))
                probe = Probe(self, s, app, box)
                probe.check("before the flood")
                rss_start = rss_split_kib(app.pid)

                # 10 000 Notify calls from 20 connections at once, twice: the
                # first brings GTK's caches and the allocator's arenas to
                # their working size (RSS that stays with the process, not a
                # leak: a second flood adds little), the second is measured.
                for round_ in ("warm-up", "measured"):
                    if round_ == "measured":
                        time.sleep(SETTLE_SECONDS)
                        rss_before = rss_split_kib(app.pid)
                    started = time.monotonic()
                    flood = clients(s.env, "notify", FLOOD_CLIENTS, FLOOD_CALLS, FLOOD_EXPIRE_MS)
                    out, err = flood.communicate(timeout=600)
                    self.assertEqual(flood.returncode, 0, err)
                    result = json.loads(out)
                    ids = result["ids"]
                    self.assertEqual(result["error_count"], 0, result["errors"])
                    self.assertEqual(len(ids), FLOOD_CLIENTS * FLOOD_CALLS, "calls without an answer")
                    self.assertEqual(len(set(ids)), len(ids), "an id answered twice")
                    self.assertNotIn(0, ids)
                    # Nobody else took ids meanwhile: they follow each other.
                    self.assertEqual(sorted(ids), list(range(min(ids), min(ids) + len(ids))))
                    flood_seconds = time.monotonic() - started

                # 1 000 items register; nine in ten leave at once.
                churn = clients(s.env, "churn", CHURN_ITEMS, KEEP_EVERY, stdin=subprocess.PIPE)
                line = churn.stdout.readline()
                self.assertTrue(line, churn.stderr.read() if churn.poll() is not None else "no answer")
                kept = json.loads(line)["kept"]
                self.assertEqual(len(kept), CHURN_ITEMS // KEEP_EVERY)
                self.assertTrue(wait_until(lambda: tray_button_count(s.env) == len(kept), 180, 1.0),
                                f"{tray_button_count(s.env)} tray buttons for {len(kept)} items that stayed")
                # And stays so: no late Add for an item that left.
                time.sleep(3)
                self.assertEqual(tray_button_count(s.env), len(kept))
                # Other hosts find exactly the items that stayed listed.
                self.assertEqual(sorted(registered_items(s.env)),
                                 sorted(name + "/StatusNotifierItem" for name in kept))
                rss_after = rss_split_kib(app.pid)

                # The kept items leave too; every button goes.
                churn.stdin.close()
                churn.wait(60)
                self.assertTrue(wait_until(lambda: tray_button_count(s.env) == 0, 120, 1.0),
                                f"{tray_button_count(s.env)} tray buttons left")
                self.assertEqual(registered_items(s.env), [])

                time.sleep(SETTLE_SECONDS)
                probe.check("after the flood and churn")
                rss_settled = rss_split_kib(app.pid)
                growth = rss_settled[0] - rss_before[0]
                print(f"\nRSS KiB, own memory + window buffers: at start {rss_start[0]} + {rss_start[1]}; "
                      f"before the measured flood {rss_before[0]} + {rss_before[1]}; after it and the churn "
                      f"{rss_after[0]} + {rss_after[1]}; settled {rss_settled[0]} + {rss_settled[1]} "
                      f"(own growth {growth}); {len(ids)} calls answered in {flood_seconds:.1f} s",
                      file=sys.stderr)
                if not leak_check:  # sanitizer builds carry shadow memory and quarantine
                    self.assertLess(growth, RSS_GROWTH_BOUND_KIB)

                if leak_check:
                    # The one ordinary way out: the bar window closes, the
                    # program returns from main and LeakSanitizer reports.
                    closed = close_bar_window(s)
                    self.assertEqual(closed.returncode, 0, closed.stdout + closed.stderr)
                    app.wait(120)
            finally:
                if churn is not None and churn.poll() is None:
                    churn.kill()
                    churn.wait()
                status, err = stop_and_collect(app)
            if leak_check:
                self.assertEqual(status, 0, err)
                # A data-source task that sends while the bar shuts down ends
                # with this fault message; that is the documented shutdown.
                err = "".join(line for line in err.splitlines(True)
                              if line.strip() != "send to App after its loop ended")
            self.assertNotIn("LeakSanitizer", err, err)
            self.assertEqual(err, "", err)


if __name__ == "__main__":
    unittest.main()
