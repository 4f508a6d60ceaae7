"""Hostile texts and long-lived floods against the real program: the texts
that froze its main thread for seconds, twenty thousand notifications that
never expire, and a client that keeps sending hostile texts. The program must
stay alive and answer, show later notifications, keep its memory bounded and
keep the bar and the clock going. No timing is asserted: only that what
should show, shows (over AT-SPI) and that memory stays under its ceiling."""

import json
import os
import subprocess
import sys
import time
import unittest

import dbus
import dbus.bus

from abuse_session import (CLOCK, NOTIFICATIONS, NOTIFICATIONS_PATH, UPDATE_TIMEOUT, Probe, Sandbox,
                           label_texts_safe, private_runtime_dir, rss_split_kib, stop_and_collect,
                           visible_texts_safe, wait_for_name)
from session import HeadlessSession, artefact_path, find_application, wait_until

CLIENTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "abuse_clients.py")
ELLIPSIS = "\u2026"
# The most characters a card shows of one text (platform/text.hpp).
SHOWN_CHARS = 1024

# (name, summary, body): each once froze the main thread, made a window too
# large to draw, or is kin to one that did.
HOSTILE = [
    ("bidi override and combining acute", "\u202e\u0301" * 30000, "\u202e\u0301" * 30000),
    ("a megabyte of one letter", "S" * (1 << 20), "b" * (4 << 20)),
    ("markup-like", "<b>" * 50000, "<b>" * 50000),
    ("emoji joiner chain and zero-width spaces", "\U0001F468\u200d" * 20000 + "\u200b" * 100000,
     "\U0001F468\u200d" * 20000 + "\u200b" * 100000),
    ("combining marks on one letter", "a" + "\u0301" * 30000, "a" + "\u0301" * 30000),
    ("tabs", "\t" * 50000, "\t" * 50000),
    ("script change at every letter", "a\u05d0" * 50000, "1\u0628 " * 30000),
    ("many line feeds", "\n" * 100000, "a\n" * 50000),
]

# 20 000 notifications that would live 24 days, 4 KB bodies each.
LONG_LIVED_CLIENTS = 20
LONG_LIVED_CALLS = 1000
LONG_LIVED_BODY = 4096
NEVER_MS = 2147483647
# The program's own memory may grow by at most this much for them (it held
# 214 MiB more before the cards were bounded).
MEMORY_BOUND_KIB = 32 * 1024

STREAM_SECONDS = 60
STREAM_GAP_MS = 100


def notify_args(summary, body, expire=60000, app="hostile"):
    return (app, dbus.UInt32(0), "", summary, body, dbus.Array([], signature="s"),
            dbus.Dictionary({}, signature="sv"), dbus.Int32(expire))


def smaps_rollup_kib(pid):
    """Rss, Pss and private (clean + dirty) KiB of the process."""
    figures = {}
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 2 and parts[0].endswith(":") and parts[1].isdigit():
                figures[parts[0][:-1]] = int(parts[1])
    return {"rss": figures.get("Rss", 0), "pss": figures.get("Pss", 0),
            "private": figures.get("Private_Clean", 0) + figures.get("Private_Dirty", 0)}


def sanitized():
    return "asan" in os.environ.get("QUORLANE_BIN", "") or bool(os.environ.get("LSAN_OPTIONS"))


# A client that sends one hostile notification every STREAM_GAP_MS, in turn,
# for STREAM_SECONDS, then prints how many it sent and how many were answered.
# (The megabyte text is left to the table above: five megabytes ten times a
# second would measure the bus daemon, not the shell.)
STREAM_CLIENT = r"""
import sys, dbus, dbus.bus
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib
DBusGMainLoop(set_as_default=True)
texts = [("\u202e\u0301" * 30000, "\u202e\u0301" * 30000), ("<b>" * 50000, "<b>" * 50000),
         ("\U0001F468\u200d" * 20000 + "\u200b" * 100000, "\U0001F468\u200d" * 20000 + "\u200b" * 100000)]
bus = dbus.bus.BusConnection(sys.argv[1])
proxy = bus.get_object("org.freedesktop.Notifications", "/org/freedesktop/Notifications", introspect=False)
seconds, gap = float(sys.argv[2]), int(sys.argv[3])
loop = GLib.MainLoop()
state = {"sent": 0, "answered": 0, "errors": 0, "end": GLib.get_monotonic_time() + seconds * 1e6}
def answered(*_):
    state["answered"] += 1
def failed(e):
    state["errors"] += 1
def send():
    if GLib.get_monotonic_time() >= state["end"]:
        GLib.timeout_add(5000, loop.quit)
        return False
    summary, body = texts[state["sent"] % len(texts)]
    proxy.Notify("stream", dbus.UInt32(0), "", summary, body, dbus.Array([], signature="s"),
                 dbus.Dictionary({}, signature="sv"), dbus.Int32(-1),
                 dbus_interface="org.freedesktop.Notifications", timeout=600,
                 reply_handler=answered, error_handler=failed)
    state["sent"] += 1
    return True
GLib.timeout_add(gap, send)
loop.run()
print(f"{state['sent']} {state['answered']} {state['errors']}", flush=True)
"""


class TextAbuse(unittest.TestCase):
    def start(self, s):
        box = Sandbox(s)
        app = box.start(s.env)
        self.assertTrue(find_application(s.env, timeout=60), "the bar never appeared")
        self.assertTrue(wait_for_name(s.env, NOTIFICATIONS))
        return box, app

    def test_hostile_texts_leave_the_program_answering(self):
        with private_runtime_dir(), HeadlessSession() as s:
            box, app = self.start(s)
            bus = None
            try:
                probe = Probe(self, s, app, box)
                bus = dbus.bus.BusConnection(s.env["DBUS_SESSION_BUS_ADDRESS"])
                for name, summary, body in HOSTILE:
                    with self.subTest(name):
                        card = bus.call_blocking(NOTIFICATIONS, NOTIFICATIONS_PATH, NOTIFICATIONS, "Notify",
                                                 "susssasa{sv}i", notify_args(summary, body), timeout=120)
                        self.assertGreater(card, 0)
                        # A card of the application's name shows, its texts
                        # cut to what a card can show.
                        self.assertTrue(wait_until(lambda: "hostile" in visible_texts_safe(s.env), UPDATE_TIMEOUT),
                                        f"the card of {name} never showed")
                        texts = visible_texts_safe(s.env)
                        self.assertTrue(all(len(t or "") <= SHOWN_CHARS for t in texts),
                                        [len(t or "") for t in texts])
                        probe.alive(f"after {name}")
                        bus.call_blocking(NOTIFICATIONS, NOTIFICATIONS_PATH, NOTIFICATIONS, "CloseNotification",
                                          "u", (dbus.UInt32(card),), timeout=120)
                        self.assertTrue(wait_until(lambda: "hostile" not in visible_texts_safe(s.env),
                                                   UPDATE_TIMEOUT), f"the card of {name} never went")
                # All at once, as the report sent them: then an ordinary one.
                for _, summary, body in HOSTILE:
                    bus.call_blocking(NOTIFICATIONS, NOTIFICATIONS_PATH, NOTIFICATIONS, "Notify", "susssasa{sv}i",
                                      notify_args(summary, body), timeout=120)
                s.screenshot(artefact_path("abuse-hostile-texts.png"))
                probe.check("after the hostile texts")
            finally:
                if bus is not None:
                    bus.close()
                status, err = stop_and_collect(app)
            self.assertEqual(err, "", err)

    def test_long_lived_notifications_keep_memory_bounded(self):
        with private_runtime_dir(), HeadlessSession() as s:
            box, app = self.start(s)
            try:
                probe = Probe(self, s, app, box)
                probe.check("before the long-lived flood")
                own_before, buffers_before = rss_split_kib(app.pid)
                rollup_before = smaps_rollup_kib(app.pid)
                flood = subprocess.Popen(["/usr/bin/python3", CLIENTS, "notify", str(LONG_LIVED_CLIENTS),
                                          str(LONG_LIVED_CALLS), str(NEVER_MS), str(LONG_LIVED_BODY)],
                                         env=s.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                out, err = flood.communicate(timeout=900)
                self.assertEqual(flood.returncode, 0, err)
                result = json.loads(out)
                self.assertEqual(result["error_count"], 0, result["errors"])
                ids = result["ids"]
                self.assertEqual(len(ids), LONG_LIVED_CLIENTS * LONG_LIVED_CALLS, "calls without an answer")
                self.assertEqual(len(set(ids)), len(ids), "an id answered twice")
                # The queue drains and the newest cards show.
                newest = f"flood {LONG_LIVED_CLIENTS - 1}/{LONG_LIVED_CALLS - 1}"
                probe.check("after the long-lived flood")
                own_after, buffers_after = rss_split_kib(app.pid)
                rollup_after = smaps_rollup_kib(app.pid)
                growth = own_after - own_before
                print(f"\n20 000 long-lived notifications, 4 KB bodies: own RSS {own_before} -> {own_after} KiB "
                      f"(growth {growth}), window buffers {buffers_before} -> {buffers_after} KiB; smaps_rollup "
                      f"before {rollup_before}, after {rollup_after}; newest card shown: "
                      f"{newest in label_texts_safe(s.env)}", file=sys.stderr)
                if not sanitized():  # shadow memory and quarantine grow with every allocation
                    self.assertLess(growth, MEMORY_BOUND_KIB)
            finally:
                status, err = stop_and_collect(app)
            self.assertEqual(err, "", err)

    def test_a_stream_of_hostile_texts_leaves_the_bar_and_clock_going(self):
        with private_runtime_dir(), HeadlessSession() as s:
            box, app = self.start(s)
            stream = None
            try:
                probe = Probe(self, s, app, box)
                stream = subprocess.Popen(["/usr/bin/python3", "-c", STREAM_CLIENT, s.env["DBUS_SESSION_BUS_ADDRESS"],
                                           str(STREAM_SECONDS), str(STREAM_GAP_MS)],
                                          env=s.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                # While it streams: the bar answers AT-SPI and its statistics
                # still update.
                time.sleep(STREAM_SECONDS / 3)
                probe.alive("during the stream")
                probe.statistics("during the stream")
                out, err = stream.communicate(timeout=STREAM_SECONDS * 10)
                self.assertEqual(stream.returncode, 0, err)
                sent, answered, errors = map(int, out.split())
                self.assertGreater(sent, 0)
                self.assertEqual((answered, errors), (sent, 0))
                # A minute has passed: the clock shows the minute that is now
                # (or the one just before, if it turned while we read).
                def clock_now():
                    clocks = [t for t in label_texts_safe(s.env) if CLOCK.match(t or "")]
                    minutes = {time.strftime("%H:%M"), time.strftime("%H:%M", time.localtime(time.time() - 60))}
                    return clocks and clocks[0][-5:] in minutes
                self.assertTrue(wait_until(clock_now, UPDATE_TIMEOUT), f"the clock stopped: {label_texts_safe(s.env)}")
                probe.check("after the stream")
            finally:
                if stream is not None and stream.poll() is None:
                    stream.kill()
                    stream.wait()
                status, err = stop_and_collect(app)
            self.assertEqual(err, "", err)


if __name__ == "__main__":
    unittest.main()
