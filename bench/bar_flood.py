#!/usr/bin/python3
"""What a flood of buttons costs the bar's main thread, in a private headless
session, against the program given (default: the build in build/):
  --kind tray        one client registers COUNT items under its own name
                     (tests/support/abuse_width_clients.py);
  --kind workspaces  the fake compositor (build/tests/support/fake-hypr)
                     answers a list of COUNT workspaces after one event.
Prints one JSON object:

    alive            whether the program still runs at the end
    listed           items the watcher lists (RegisteredStatusNotifierItems;
                     tray floods only)
    main_cpu_s       CPU time of the main thread from the flood's start
                     until it has used none for a second (utime+stime)
    settled_s        wall time until then
    longest_stall_ms the longest gap between answers of a probe that asks the
                     main thread (org.gtk.Application's Busy property, which
                     GApplication answers from the main context) every 2 ms,
                     over the flood and as long again as it took to settle;
                     idle_stall_ms over the second before the flood, for
                     comparison. The probe keeps the main thread busy, so it
                     runs in a second session of its own.

    bench/bar_flood.py [--kind tray|workspaces] [--count N] [--bin PATH]
"""

import argparse
import json
import os
import subprocess
import sys
import threading
import time
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(REPO / "tests" / "support"))

from session import FakeHypr, HeadlessSession, find_application, registered_items, start_quorlane  # noqa: E402

APP_ID = "dev.vintorse.quorlane"
APP_PATH = "/dev/vintorse/quorlane"
CLIENTS = REPO / "tests" / "support" / "abuse_width_clients.py"
FAKE_HYPR = REPO / "build" / "tests" / "support" / "fake-hypr"


def workspace(wid):
    return {"id": wid, "name": str(wid), "monitor": "HEADLESS-1", "monitorID": 0, "windows": 1,
            "hasfullscreen": False, "lastwindow": "0x1", "lastwindowtitle": "kitty", "ispersistent": False}


def main_cpu_s(pid):
    with open(f"/proc/{pid}/task/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Probe(threading.Thread):
    """Asks the main thread every 2 ms on a connection of its own; keeps the
    time of every answer."""

    def __init__(self, address):
        super().__init__(daemon=True)
        from gi.repository import Gio
        self.gio = Gio
        self.connection = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)
        self.answers = []
        self.stop = False

    def run(self):
        from gi.repository import GLib
        while not self.stop:
            try:
                self.connection.call_sync(APP_ID, APP_PATH, "org.freedesktop.DBus.Properties", "Get",
                                          GLib.Variant("(ss)", ("org.gtk.Application", "Busy")), None,
                                          self.gio.DBusCallFlags.NONE, 60000, None)
                self.answers.append(time.monotonic())
            except GLib.Error:
                self.answers.append(None)
                return
            time.sleep(0.002)

    def longest_gap(self, start, end):
        times = [t for t in self.answers if t is not None and start <= t <= end]
        return max((b - a for a, b in zip(times, times[1:])), default=None)


def flood(kind, count, binary, probe_for=None):
    """One flood in a session of its own. Without probe_for: the main
    thread's CPU time and wall time until it settles. With it: the probe's
    gaps over that many seconds from the flood's start."""
    with HeadlessSession() as s, FakeHypr(s, binary=str(FAKE_HYPR)) as hypr:
        hypr.reply("j/workspaces", json.dumps([workspace(1)]))
        hypr.reply("j/activeworkspace", json.dumps(workspace(1)))
        app = start_quorlane({**s.env, **hypr.env}, binary=binary)
        client = None
        try:
            if not find_application(s.env, timeout=60):
                raise SystemExit("the program never appeared")
            subprocess.run(["gdbus", "wait", "--session", "--timeout", "30", "org.kde.StatusNotifierWatcher"],
                           env=s.env, check=True)
            probe = None
            if probe_for is not None:
                probe = Probe(s.env["DBUS_SESSION_BUS_ADDRESS"])
                probe.start()
            time.sleep(2.0)
            idle_end = time.monotonic()
            if kind == "workspaces":
                hypr.wait_event_clients(1)
                hypr.reply("j/workspaces", json.dumps([workspace(n) for n in range(1, count + 1)]))
            cpu0, t0 = main_cpu_s(app.pid), time.monotonic()
            if kind == "workspaces":
                hypr.event(f"createworkspacev2>>{count},{count}\n")
            else:
                client = subprocess.Popen(["/usr/bin/python3", str(CLIENTS), "flood", str(count)], env=s.env,
                                          stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
                client.stdout.readline()
            out = {}
            if probe is None:
                last, quiet_since = main_cpu_s(app.pid), time.monotonic()
                while app.poll() is None and time.monotonic() - quiet_since < 1.0 and time.monotonic() - t0 < 600:
                    time.sleep(0.1)
                    now = main_cpu_s(app.pid)
                    if now != last:
                        last, quiet_since = now, time.monotonic()
                out = {"main_cpu_s": round(last - cpu0, 2), "settled_s": round(quiet_since - t0, 2)}
            else:
                while app.poll() is None and time.monotonic() - t0 < probe_for:
                    time.sleep(0.1)
                probe.stop = True
                out = {"longest_stall_ms": round(1000 * (probe.longest_gap(t0, t0 + probe_for) or 0), 1),
                       "idle_stall_ms": round(1000 * (probe.longest_gap(idle_end - 1.0, idle_end) or 0), 1)}
            out["alive"] = app.poll() is None
            if out["alive"] and kind == "tray":
                out["listed"] = len(registered_items(s.env))
            else:
                out["ended_after_s"] = round(time.monotonic() - t0, 1)
                out["status"] = app.returncode
            return out
        finally:
            if client is not None:
                client.stdin.close()
                client.wait(60)
            if app.poll() is None:
                app.terminate()
                app.wait(10)


def run(kind, count, binary):
    cost = flood(kind, count, binary)
    stall = flood(kind, count, binary, probe_for=max(2 * cost["settled_s"], 2.0))
    return {"kind": kind, "count": count, **{f"cost_{k}": v for k, v in cost.items()},
            **{f"probed_{k}": v for k, v in stall.items()}}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kind", choices=["tray", "workspaces"], default="tray")
    parser.add_argument("--count", type=int, default=3000)
    parser.add_argument("--bin", default=str(REPO / "build" / "src" / "quorlane"))
    args = parser.parse_args()
    print(json.dumps(run(args.kind, args.count, args.bin)))


if __name__ == "__main__":
    main()
