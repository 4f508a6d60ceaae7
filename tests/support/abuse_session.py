"""Helpers for the abuse and fault matrix (tests/e2e/abuse_*.py).

The program runs in a mount namespace of its own where /proc/meminfo (and,
when asked, /sys/class/net) are bind mounts of files the test controls: the
memory label then follows what the test writes, so "the statistics still
update" is checked against a known value instead of hoping that this
machine's figures move. Where namespaces are not available (not root, no
unshare) the program runs as it is and the probe falls back to the clock.

    with private_runtime_dir(), HeadlessSession() as s:
        box = Sandbox(s)
        app = box.start(s.env)
        probe = Probe(self, s, app, box)
        probe.check("start")          # alive, clock, memory label, a card
"""

import contextlib
import os
import re
import shutil
import subprocess
import tempfile
import time

from session import labels, stop_process, wait_until

CLOCK = re.compile(r"^\S+ \d\d/\d\d \d\d:\d\d$")
NOTIFICATIONS = "org.freedesktop.Notifications"
NOTIFICATIONS_PATH = "/org/freedesktop/Notifications"
WATCHER = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
ITEM_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tray_item.py")
# GTK 4.8 names an image-only button after its type; the workspace buttons
# carry their label text.
TRAY_BUTTON = "gtkmm__GtkButton"
# Generous: statistics come every two seconds plus the collection time, and
# a loaded two-core machine may be slow to answer AT-SPI queries.
UPDATE_TIMEOUT = 40.0


@contextlib.contextmanager
def private_runtime_dir():
    """The bus daemons hand this process's environment to the accessibility
    bus launcher they start, which puts its socket under XDG_RUNTIME_DIR or
    else in ~/.cache/at-spi, shared by every session on the machine."""
    folder = tempfile.mkdtemp(prefix="quorlane-abuse-runtime.")
    saved = os.environ.get("XDG_RUNTIME_DIR")
    os.environ["XDG_RUNTIME_DIR"] = folder
    try:
        yield folder
    finally:
        if saved is None:
            os.environ.pop("XDG_RUNTIME_DIR", None)
        else:
            os.environ["XDG_RUNTIME_DIR"] = saved
        shutil.rmtree(folder, ignore_errors=True)


def namespaces_available():
    if os.geteuid() != 0 or not shutil.which("unshare"):
        return False
    probe = subprocess.run(["unshare", "--mount", "true"], capture_output=True, timeout=30)
    return probe.returncode == 0


def meminfo_text(used_mib, total_kib=16 * 1024 * 1024):
    return (f"MemTotal:       {total_kib} kB\n"
            f"MemFree:        {total_kib - used_mib * 1024} kB\n"
            f"MemAvailable:   {total_kib - used_mib * 1024} kB\n")


def memory_label(used_mib):
    """The bar's text for `used_mib` MiB in use (below 1 GiB: whole MiB)."""
    return f"{used_mib}M"


class Sandbox:
    """A folder of fakes for one program run: meminfo, optionally a network
    folder with one wireless interface, and a bin folder first on PATH."""

    def __init__(self, session, wireless=False):
        self.root = tempfile.mkdtemp(prefix="sandbox.", dir=session.root)
        os.chmod(self.root, 0o755)
        self.meminfo = os.path.join(self.root, "meminfo")
        self.bin = os.path.join(self.root, "bin")
        os.mkdir(self.bin)
        self.net = None
        if wireless:
            self.net = os.path.join(self.root, "net")
            os.makedirs(os.path.join(self.net, "wlan0", "wireless"))
        self.namespaced = namespaces_available()
        self.used_mib = 101
        self.set_memory_used(self.used_mib)

    def set_memory_used(self, used_mib):
        self.used_mib = used_mib
        # Written in place: the bind mount follows the inode, not the name.
        with open(self.meminfo, "w") as f:
            f.write(meminfo_text(used_mib))

    def fake_command(self, name, script):
        """A shell script called `name` first on the program's PATH."""
        path = os.path.join(self.bin, name)
        with open(path, "w") as f:
            f.write("#!/bin/sh\n" + script)
        os.chmod(path, 0o755)
        return path

    def command(self, binary=None):
        binary = binary or os.environ["QUORLANE_BIN"]
        if not self.namespaced:
            return [binary]
        mounts = [f'mount --bind "{self.meminfo}" /proc/meminfo']
        if self.net:
            mounts.append(f'mount --bind "{self.net}" /sys/class/net')
        # exec keeps the pid: the Popen is the program itself.
        script = " && ".join(mounts) + ' && exec "$0"'
        # Absolute paths: a case may give the program a PATH without them.
        return [shutil.which("unshare"), "--mount", "--propagation", "private", shutil.which("sh"), "-c",
                script.replace("mount --bind", shutil.which("mount") + " --bind"), binary]

    def start(self, env, extra_env=None, binary=None, only_fakes=False):
        """only_fakes: PATH holds the fakes alone, so every other command
        the program looks for is missing."""
        run_env = dict(env)
        run_env["PATH"] = self.bin if only_fakes else self.bin + os.pathsep + run_env.get("PATH", "/usr/bin:/bin")
        run_env.update(extra_env or {})
        return subprocess.Popen(self.command(binary), env=run_env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def run(env, *args, timeout=60):
    return subprocess.run(list(args), env=env, capture_output=True, text=True, timeout=timeout)


def visible_texts(env):
    return [label["text"] for label in labels(env) if label["visible"]]


class Probe:
    """The cheap checks that the features a case did not touch still work."""

    def __init__(self, test, session, app, sandbox, env=None, bus_env=None):
        self.test = test
        self.session = session
        self.app = app
        self.sandbox = sandbox
        self.env = env or session.env  # for AT-SPI
        self.bus_env = bus_env or self.env  # for the program's session bus
        self._cards = 0

    def alive(self, where):
        self.test.assertIsNone(self.app.poll(), f"{where}: the program ended: " + self.stderr_if_ended())

    def stderr_if_ended(self):
        if self.app.poll() is None:
            return ""
        return self.app.stderr.read().decode(errors="replace")

    def clock(self, where):
        texts = wait_until(lambda: [t for t in (label_texts_safe(self.env)) if CLOCK.match(t or "")],
                           UPDATE_TIMEOUT)
        self.test.assertTrue(texts, f"{where}: no clock label: {label_texts_safe(self.env)}")

    def statistics(self, where):
        """Writes a new memory figure and waits for the bar to show it."""
        if not self.sandbox.namespaced:
            return
        used = self.sandbox.used_mib + 1
        if used > 999:
            used = 101
        self.sandbox.set_memory_used(used)
        want = memory_label(used)
        self.test.assertTrue(wait_until(lambda: want in label_texts_safe(self.env), UPDATE_TIMEOUT),
                             f"{where}: the memory label never showed {want}: {label_texts_safe(self.env)}")

    def notification(self, where):
        self._cards += 1
        summary = f"probe {self._cards} {where}"
        sent = run(self.bus_env, "notify-send", "-t", "60000", "probe", summary)
        self.test.assertEqual(sent.returncode, 0, f"{where}: notify-send: {sent.stderr}")
        self.test.assertTrue(wait_until(lambda: summary in visible_texts_safe(self.env), UPDATE_TIMEOUT),
                             f"{where}: the card {summary!r} never showed")

    def check(self, where, notification=True):
        self.alive(where)
        self.clock(where)
        self.statistics(where)
        if notification:
            self.notification(where)
        self.alive(where)


def label_texts_safe(env):
    try:
        return [label["text"] for label in labels(env)]
    except RuntimeError:
        return []


def visible_texts_safe(env):
    try:
        return visible_texts(env)
    except RuntimeError:
        return []


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise LookupError("no VmRSS")


# The shared-memory buffers GDK's cairo renderer draws windows into.
WAYLAND_BUFFERS = "/memfd:gdk-wayland"


def rss_split_kib(pid):
    """(resident KiB of the process's own memory, resident KiB of its
    Wayland window buffers), from /proc/PID/smaps."""
    own = buffers = 0
    name = ""
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            fields = line.split()
            if not fields[0].endswith(":"):  # a mapping's first line
                name = fields[5] if len(fields) > 5 else ""
            elif fields[0] == "Rss:":
                if name == WAYLAND_BUFFERS:
                    buffers += int(fields[1])
                else:
                    own += int(fields[1])
    return own, buffers


def close_bar_window(session):
    """Closes the bar, the one ordinary way the program ends (its run then
    returns and exit handlers, LeakSanitizer's among them, run): the session
    (closable_output) takes the output away, and the compositor closes the
    layer surfaces on it. Returns swaymsg's result."""
    return session.close_output()


def stop_and_collect(app, timeout=10.0):
    """Stops the program if it still runs; returns (status, stderr)."""
    status = stop_process(app, timeout)
    err = app.stderr.read().decode(errors="replace")
    app.stderr.close()
    return status, err


def wait_for_name(env, name, timeout=30):
    return run(env, "gdbus", "wait", "--session", "--timeout", str(timeout), name).returncode == 0


def now():
    return time.monotonic()
