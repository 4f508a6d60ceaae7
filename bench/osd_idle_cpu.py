#!/usr/bin/python3
"""Idle CPU of the OSD watcher threads over a minute (or SECONDS).

    bench/osd_idle_cpu.py BUILD_DIR [SECONDS]

Starts a private PulseAudio server with a null sink and a fixture backlight
folder, runs BUILD_DIR/bench/bench_osd_watchers_idle against them and prints
its figures. Nothing changes while it measures.
"""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))

from osd_pulseaudio import PulseAudio  # noqa: E402


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    seconds = sys.argv[2] if len(sys.argv) > 2 else "60"
    binary = os.path.join(build, "bench", "bench_osd_watchers_idle")
    with tempfile.TemporaryDirectory(prefix="quorlane-backlight.") as backlight, PulseAudio() as pulse:
        device = os.path.join(backlight, "intel_backlight")
        os.mkdir(device)
        with open(os.path.join(device, "max_brightness"), "w") as f:
            f.write("937\n")
        with open(os.path.join(device, "brightness"), "w") as f:
            f.write("469\n")
        out = subprocess.run([binary, backlight, seconds], env={**os.environ, **pulse.client_env},
                             capture_output=True, text=True, timeout=int(seconds) + 60)
        sys.stdout.write(out.stdout)
        sys.stderr.write(out.stderr)
        return out.returncode


if __name__ == "__main__":
    sys.exit(main())
