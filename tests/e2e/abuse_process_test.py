"""Child processes that misbehave: an `iw` that hangs, prints garbage or
floods its output. The statistics must keep coming and no child may be left
behind."""

import os
import time
import unittest

from abuse_session import Probe, Sandbox, private_runtime_dir, stop_and_collect
from session import HeadlessSession, find_application, wait_until

# Each run appends a line to the log, then acts as the mode file says. The
# hanging one execs sleep, so the program's kill reaches it.
FAKE_IW = """
echo "$@" >> "{log}"
case "$(cat "{mode}")" in
  hang) exec sleep {marker} ;;
  garbage) head -c 200000 /dev/urandom ;;
  huge) head -c 10485760 /dev/zero | tr '\\0' 'x'; echo ;;
  fail) echo "command failed: No such device (-19)" >&2; exit 237 ;;
esac
"""
MARKER = "600.4242"  # a sleep time nothing else uses


def sleepers():
    found = 0
    for pid in os.listdir("/proc"):
        if pid.isdigit():
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    if f.read().split(b"\0")[:2] == [b"sleep", MARKER.encode()]:
                        found += 1
            except OSError:
                pass
    return found


class ProcessAbuse(unittest.TestCase):
    def test_iw_that_hangs_or_talks_nonsense(self):
        with private_runtime_dir(), HeadlessSession() as s:
            box = Sandbox(s, wireless=True)
            if not box.namespaced:
                self.skipTest("needs a mount namespace to give the program a wireless interface")
            log = os.path.join(box.root, "iw.log")
            mode = os.path.join(box.root, "iw.mode")
            with open(mode, "w") as f:
                f.write("hang")
            open(log, "w").close()
            box.fake_command("iw", FAKE_IW.format(log=log, mode=mode, marker=MARKER))
            app = box.start(s.env)
            try:
                self.assertTrue(find_application(s.env, timeout=60), "the bar never appeared")
                probe = Probe(self, s, app, box)

                def runs():
                    with open(log) as f:
                        return f.read().splitlines()

                # The probe runs on every eighth collection, two seconds
                # apart: wait for each mode to have been run once.
                for n, next_mode in enumerate(("garbage", "huge", "fail", "hang"), start=1):
                    self.assertTrue(wait_until(lambda: len(runs()) >= n, 90, 0.5), runs())
                    self.assertEqual(runs()[0], "dev wlan0 link")
                    with open(mode, "w") as f:
                        f.write(next_mode)
                    probe.check(f"after iw run {n}", notification=n == 1)
                # The hung one was given up and killed, not left behind.
                self.assertTrue(wait_until(lambda: sleepers() == 0, 30), f"{sleepers()} hung iw left")
                self.assertTrue(wait_until(lambda: len(runs()) >= 5, 90, 0.5), runs())
                probe.check("after the last hang")
            finally:
                status, err = stop_and_collect(app)
            self.assertEqual(err, "", err)


if __name__ == "__main__":
    unittest.main()
