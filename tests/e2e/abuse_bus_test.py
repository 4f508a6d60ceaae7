"""The session bus daemon dies while the program runs: the bar's clock and
statistics must keep updating.

The bar is read over AT-SPI, whose bus address normally comes from the
session bus, which is the one killed here. So the program gets a session bus
of its own to lose, and is pointed (AT_SPI_BUS_ADDRESS, honoured by GTK and
libatspi) at the accessibility bus of the test session's bus, which stays:
the inspector keeps reading the very labels that the program updates after
the kill, which a screenshot or /proc could only hint at."""

import os
import signal
import subprocess
import time
import unittest

from abuse_session import (NOTIFICATIONS, WATCHER, Probe, Sandbox, private_runtime_dir, run, stop_and_collect,
                           wait_for_name)
from session import HeadlessSession, artefact_path, find_application, wait_until


def start_bus(runtime_dir):
    out = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"],
                         check=True, capture_output=True, text=True, timeout=30,
                         env=dict(os.environ, XDG_RUNTIME_DIR=runtime_dir)).stdout.splitlines()
    return out[0], int(out[1])


def accessibility_address(env):
    got = run(env, "gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus",
              "--method", "org.a11y.Bus.GetAddress")
    if got.returncode != 0:
        raise RuntimeError(got.stderr)
    return got.stdout.strip()[2:-3]  # ('ADDRESS',)


class BusAbuse(unittest.TestCase):
    def test_the_session_bus_dies(self):
        with private_runtime_dir(), HeadlessSession() as s:
            address, pid = start_bus(s.runtime_dir)
            bus_env = dict(s.env, DBUS_SESSION_BUS_ADDRESS=address)
            box = Sandbox(s)
            app = None
            try:
                app = box.start(s.env, {"DBUS_SESSION_BUS_ADDRESS": address,
                                        "AT_SPI_BUS_ADDRESS": accessibility_address(s.env)})
                self.assertTrue(find_application(s.env, timeout=60), "the bar never appeared")
                self.assertTrue(wait_for_name(bus_env, NOTIFICATIONS) and wait_for_name(bus_env, WATCHER))
                probe = Probe(self, s, app, box, bus_env=bus_env)
                probe.check("before the bus died")

                os.kill(pid, signal.SIGKILL)
                pid = None
                time.sleep(2)
                probe.alive("after the bus died")
                for n in range(3):
                    probe.statistics(f"statistics {n} after the bus died")
                probe.clock("after the bus died")
                s.screenshot(artefact_path("abuse-bus-killed.png"))
                probe.alive("at the end")
            finally:
                if pid is not None:
                    os.kill(pid, signal.SIGKILL)
                if app is not None:
                    status, err = stop_and_collect(app)
                    # The services that lived on the bus end with it; what
                    # they say is not a fault of the bar.
                    if err:
                        print(f"\nstderr after the bus died: {err}")


if __name__ == "__main__":
    unittest.main()
