"""The OSD of the real program, driven by a real PulseAudio server."""

import json
import os
import signal
import subprocess
import sys
import tempfile
import unittest

from osd_pulseaudio import PulseAudio, german_locale
from session import (HeadlessSession, artefact_path, drawn_box, find_application, pixel_at,
                     start_quorlane, stop_process, wait_until)

TIMEOUT = 20.0


def osd_texts(env, pid):
    """The label texts of the OSD window (the one window with a progress bar)
    of process `pid`, or [] while it is not shown (GTK lists shown windows
    only). None when the answer was unclear (the tree changed under the walk,
    or the program was not found): ask again."""
    proc = subprocess.run(["/usr/bin/python3", os.path.abspath(__file__), "osd-texts", str(pid)],
                          env=env, capture_output=True, text=True, timeout=60)
    if proc.returncode != 0:
        return None
    return json.loads(proc.stdout)


def osd_drawn(session):
    """Whether anything of the program is drawn in the lower half of the
    output, where only the OSD goes, read from a screenshot without asking the
    program (layer surfaces never appear in sway's tree)."""
    shot = session.screenshot(artefact_path("osd-probe.png"))
    backdrop = pixel_at(shot, 20, 700)
    return drawn_box(shot, (0, 360, 1280, 720), backdrop) is not None


def settled_osd_texts(env, pid, attempts=5):
    for _ in range(attempts):
        texts = osd_texts(env, pid)
        if texts is not None:
            return texts
    return None


def _osd_texts_main(pid):
    # Runs as a child in the session's environment, like session.py's
    # queries. Windows may come and go during the walk: any error on a node
    # makes the whole answer unclear (exit status 3) rather than wrong.
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi

    desktop = Atspi.get_desktop(0)
    app = None
    for i in range(desktop.get_child_count()):
        child = desktop.get_child_at_index(i)
        if child is not None and child.get_process_id() == pid:
            app = child
    if app is None:
        return 3

    def nodes(node, out):
        if node is None:
            raise LookupError("a node vanished")
        out.append(node)
        for i in range(node.get_child_count()):
            nodes(node.get_child_at_index(i), out)
        return out

    try:
        for i in range(app.get_child_count()):
            window = nodes(app.get_child_at_index(i), [])
            if any(n.get_role() == Atspi.Role.PROGRESS_BAR for n in window):
                texts = [Atspi.Text.get_text(n, 0, Atspi.Text.get_character_count(n))
                         for n in window if n.get_role() == Atspi.Role.LABEL]
                print(json.dumps(texts))
                return 0
    except (LookupError, gi.repository.GLib.Error):
        return 3
    print("[]")
    return 0


def process_stat(pid):
    """(name, state, parent pid) of a process, or None once it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            text = f.read()
    except OSError:
        return None
    name = text[text.index("(") + 1:text.rindex(")")]
    state, ppid = text[text.rindex(")") + 2:].split()[:2]
    return name, state, int(ppid)


def pactl_children(pid):
    """The pids of the running `pactl` children of process `pid`."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            stat = process_stat(int(entry))
            if stat and stat[0] == "pactl" and stat[2] == pid and stat[1] != "Z":
                found.append(int(entry))
    return found


def running(pid):
    stat = process_stat(pid)
    return stat is not None and stat[1] != "Z"


def shown_after(env, pid, pulse, texts):
    """Whether the OSD comes to show `texts` after the change just made. The
    program's subscription may have been a moment behind its client's
    connection: two mute toggles are two more change events and leave the
    state as it was."""
    if wait_until(lambda: osd_texts(env, pid) == texts, 5):
        return True
    pulse.pactl("set-sink-mute", "@DEFAULT_SINK@", "toggle")
    pulse.pactl("set-sink-mute", "@DEFAULT_SINK@", "toggle")
    return wait_until(lambda: osd_texts(env, pid) == texts, TIMEOUT)


class Osd(unittest.TestCase):
    def test_a_volume_change_shows_the_osd_until_it_hides(self):
        with HeadlessSession() as s, PulseAudio() as pulse:
            app = start_quorlane({**s.env, **pulse.client_env})
            try:
                self.assertTrue(find_application(s.env), "the program never appeared on the accessibility bus")
                # The OSD's window is hidden until the first change.
                self.assertEqual(settled_osd_texts(s.env, app.pid), [])
                # Its `pactl subscribe` is a client of the server (besides the
                # pactl that asks).
                self.assertTrue(wait_until(lambda: pulse.clients().count("pactl") >= 2, TIMEOUT), pulse.clients())

                pulse.pactl("set-sink-volume", "@DEFAULT_SINK@", "150%")
                self.assertTrue(shown_after(s.env, app.pid, pulse, ["Volume", "150%"]),
                                settled_osd_texts(s.env, app.pid))
                s.screenshot(artefact_path("osd-volume.png"))

                # Hidden two seconds after the last event. Watched from the
                # compositor's side: GTK 4.8 answers an accessibility query
                # about the children of a window that is being hidden with a
                # null object path and crashes (later GTK answers a null
                # reference), so the program's tree is read again only once
                # the window is gone.
                self.assertTrue(osd_drawn(s))
                self.assertTrue(wait_until(lambda: not osd_drawn(s), TIMEOUT, 0.3))
                self.assertEqual(settled_osd_texts(s.env, app.pid), [])

                pulse.pactl("set-sink-mute", "@DEFAULT_SINK@", "1")
                self.assertTrue(wait_until(lambda: osd_texts(s.env, app.pid) == ["Volume (Muted)", "150%"], TIMEOUT),
                                settled_osd_texts(s.env, app.pid))
                self.assertIsNone(app.poll())
            except BaseException:
                sys.stderr.write(f"quorlane exit status: {app.poll()}\n")
                raise
            finally:
                stop_process(app)
                stderr = app.stderr.read()
                sys.stderr.write(stderr.decode(errors="replace"))
            self.assertEqual(stderr, b"")

    def test_the_osd_shows_under_a_translated_locale(self):
        with HeadlessSession() as s, PulseAudio() as pulse:
            locale_env = german_locale(tempfile.mkdtemp(prefix="locale.", dir=pulse.root))
            # pactl itself does translate here: its answers are not the ones
            # the OSD reads.
            self.assertIn("Mute: nein", pulse.try_pactl("get-sink-mute", "@DEFAULT_SINK@", env=locale_env).stdout)
            app = start_quorlane({**s.env, **pulse.client_env, **locale_env})
            try:
                self.assertTrue(find_application(s.env), "the program never appeared on the accessibility bus")
                self.assertTrue(wait_until(lambda: pulse.clients().count("pactl") >= 2, TIMEOUT), pulse.clients())
                pulse.pactl("set-sink-volume", "@DEFAULT_SINK@", "40%")
                self.assertTrue(shown_after(s.env, app.pid, pulse, ["Volume", "40%"]),
                                settled_osd_texts(s.env, app.pid))
                pulse.pactl("set-sink-mute", "@DEFAULT_SINK@", "1")
                self.assertTrue(wait_until(lambda: osd_texts(s.env, app.pid) == ["Volume (Muted)", "40%"], TIMEOUT),
                                settled_osd_texts(s.env, app.pid))
                self.assertIsNone(app.poll())
            finally:
                stop_process(app)
                stderr = app.stderr.read()
                sys.stderr.write(stderr.decode(errors="replace"))
            self.assertEqual(stderr, b"")


class NothingOutlivesTheShell(unittest.TestCase):
    def test_pactl_ends_with_the_shell_however_it_ends(self):
        with HeadlessSession() as s, PulseAudio() as pulse:
            for sig in (signal.SIGTERM, signal.SIGKILL):
                with self.subTest(signal=sig.name):
                    app = start_quorlane({**s.env, **pulse.client_env})
                    children = []
                    try:
                        children = wait_until(lambda: pactl_children(app.pid), TIMEOUT)
                        self.assertTrue(children, "the shell never started pactl")
                        app.send_signal(sig)
                        app.wait(TIMEOUT)
                        # No event comes, so pactl has nothing to write that
                        # would end it.
                        self.assertTrue(wait_until(lambda: not any(map(running, children)), 1.0),
                                        [(c, process_stat(c)) for c in children])
                    finally:
                        stop_process(app)
                        app.stderr.close()
                        for child in filter(running, children):
                            os.kill(child, signal.SIGKILL)

if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "osd-texts":
        sys.exit(_osd_texts_main(int(sys.argv[2])))
    unittest.main()
