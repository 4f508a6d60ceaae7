"""Inputs from files and commands that misbehave: `pactl` missing, exiting
at once, hanging or talking nonsense; a palette file of binary garbage or
10 MiB; a user stylesheet that is not CSS; and SIGHUP reloading them. The
bar must keep running, updating and showing notifications."""

import os
import signal
import unittest

from abuse_session import Probe, Sandbox, private_runtime_dir, stop_and_collect
from session import HeadlessSession, find_application, sighup_caught, wait_until

# `pactl subscribe` and the two queries, per mode; every run is logged.
FAKE_PACTL = """
echo "$@" >> "{log}"
case "{mode}:$1" in
  exits:*) exit 1 ;;
  garbage:subscribe)
    for i in 1 2 3 4 5; do
      echo "Event 'change' on sink #0"; echo "Event 'change' on sink #x"; echo ">>>'change' on sink"
      head -c 3000 /dev/urandom | tr -d '\\n\\0'; echo
      sleep 0.2
    done
    head -c 1048576 /dev/zero | tr '\\0' 'y'
    printf '\\377\\376\\n'
    exec sleep 600 ;;
  garbage:get-sink-volume) head -c 5000 /dev/urandom ;;
  garbage:get-sink-mute) echo "Mute: perhaps" ;;
  hang:subscribe) echo "Event 'change' on sink #0"; exec sleep 600 ;;
  hang:*) exec sleep 600 ;;
esac
"""


def read(path):
    with open(path) as f:
        return f.read()


class FilesAbuse(unittest.TestCase):
    def run_case(self, s, box, env=None, only_fakes=False, between=None):
        env = env or s.env
        app = box.start(env, only_fakes=only_fakes)
        try:
            self.assertTrue(find_application(s.env, timeout=60), "the bar never appeared")
            probe = Probe(self, s, app, box, env=env)
            probe.check("at start")
            if between:
                between(app, probe)
        finally:
            status, err = stop_and_collect(app)
        # Palette values go into the stylesheet as they are, and errors in
        # CSS are left to GTK, which warns about them: that is all there may be.
        faults = [line for line in err.splitlines() if line.strip() and "Theme parser error" not in line]
        self.assertEqual(faults, [], err[:2000])

    def test_pactl_missing_exiting_hanging_and_garbage(self):
        for mode in ("missing", "exits", "garbage", "hang"):
            with self.subTest(mode), private_runtime_dir(), HeadlessSession() as s:
                box = Sandbox(s)
                log = os.path.join(box.root, "pactl.log")
                open(log, "w").close()
                if mode != "missing":
                    box.fake_command("pactl", FAKE_PACTL.format(log=log, mode=mode))

                def later(app, probe):
                    if mode != "missing":
                        self.assertTrue(wait_until(lambda: "subscribe" in read(log), 30), read(log))
                    probe.check("a while later", notification=False)

                # Missing: nothing but the fakes on PATH, and there is none.
                self.run_case(s, box, only_fakes=mode == "missing", between=later)

    def test_palette_and_stylesheet_garbage(self):
        cases = {
            "binary palette": (os.urandom(65536), None),
            "10 MiB palette": (b'{"special": {"background": "#' + b"0" * (10 << 20) + b'"}}', None),
            "palette of wrong types": (b'{"colors": {"color0": 7, "color1": null}, "special": []}', None),
            "broken stylesheet": (None, b"window { color: ; } }}} @import url(/dev/zero); * { font: 9999999px x; "
                                        + os.urandom(4096)),
            "10 MiB stylesheet": (None, b".x { color: red; }\n" * (10 << 20 >> 19)),
        }
        for what, (palette, css) in cases.items():
            with self.subTest(what), private_runtime_dir(), HeadlessSession() as s:
                box = Sandbox(s)
                home = os.path.join(box.root, "home")
                for rel, data in ((".cache/wal/colors.json", palette), (".config/quorlane/style.css", css)):
                    if data is not None:
                        os.makedirs(os.path.dirname(os.path.join(home, rel)), exist_ok=True)
                        with open(os.path.join(home, rel), "wb") as f:
                            f.write(data)

                def reload(app, probe):
                    self.assertTrue(wait_until(lambda: sighup_caught(app.pid)), "SIGHUP never got a handler")
                    for _ in range(3):
                        app.send_signal(signal.SIGHUP)
                    probe.check("after SIGHUP reloads", notification=True)

                env = {**s.env, "HOME": home}
                env.pop("XDG_CACHE_HOME", None)
                self.run_case(s, box, env=env, between=reload)


if __name__ == "__main__":
    unittest.main()
