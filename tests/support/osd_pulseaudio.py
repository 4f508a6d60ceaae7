"""A private PulseAudio server with a null sink, for the OSD's end-to-end
checks and benchmarks. Where PulseAudio itself is not installed (a desktop on
PipeWire: Debian 12's pipewire-audio conflicts with it), the same through a
private PipeWire, WirePlumber and pipewire-pulse, which serve pactl alike.

    with PulseAudio() as pulse:
        pulse.pactl("set-sink-volume", "@DEFAULT_SINK@", "150%")
        app = start_quorlane({**session.env, **pulse.client_env})

The server gets a runtime and home folder of its own. `client_env` points a
program whose XDG_RUNTIME_DIR is somewhere else (quorlane's is the session's)
at this server through PULSE_SERVER.
"""

import os
import shutil
import subprocess
import tempfile

from session import _kill_pid, wait_until

STARTUP_TIMEOUT = 20.0


def german_locale(folder):
    """Builds de_DE.UTF-8 into `folder` with glibc's localedef (Debian's
    `locales`) and returns the environment that selects it through LOCPATH;
    the system's locale folder is left alone."""
    subprocess.run(["localedef", "-i", "de_DE", "-f", "UTF-8", os.path.join(folder, "de_DE.UTF-8")],
                   check=True, capture_output=True, timeout=300)
    return {"LOCPATH": folder, "LANG": "de_DE.UTF-8", "LC_ALL": "de_DE.UTF-8"}


class PulseAudio:
    def __init__(self):
        self.root = None
        self.client_env = None
        self._proc = None
        self._helpers = []
        self._log = None

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def _start(self):
        self.root = tempfile.mkdtemp(prefix="quorlane-pulse.")
        os.chmod(self.root, 0o700)
        self._env = {k: v for k, v in os.environ.items()
                     if k not in ("PULSE_SERVER", "DBUS_SESSION_BUS_ADDRESS", "DISPLAY")}
        self._env.update({"XDG_RUNTIME_DIR": self.root, "HOME": self.root})
        self._log = open(os.path.join(self.root, "pulseaudio.log"), "wb")
        if shutil.which("pulseaudio"):
            # Running as root only draws warnings in this per-user mode.
            self._proc = subprocess.Popen(
                ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                 "-L", "module-null-sink", "-L", "module-native-protocol-unix"],
                env=self._env, stdin=subprocess.DEVNULL, stdout=self._log, stderr=subprocess.STDOUT)
            null_sink = False
        else:
            # WirePlumber, which picks the default sink, needs a session bus.
            bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                   env=self._env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=self._log, text=True)
            self._helpers.append(bus)
            self._env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
            bus.stdout.close()
            for server in ("pipewire", "wireplumber"):
                self._helpers.append(subprocess.Popen(
                    [server], env=self._env, stdin=subprocess.DEVNULL, stdout=self._log,
                    stderr=subprocess.STDOUT))
            self._proc = subprocess.Popen(
                ["pipewire-pulse"], env=self._env, stdin=subprocess.DEVNULL, stdout=self._log,
                stderr=subprocess.STDOUT)
            null_sink = True
        socket = os.path.join(self.root, "pulse", "native")
        self.client_env = {"PULSE_SERVER": "unix:" + socket}

        def ready():
            if self._proc.poll() is not None:
                return True
            return os.path.exists(socket) and self.try_pactl("info").returncode == 0

        wait_until(ready, STARTUP_TIMEOUT, 0.1)
        if self._proc.poll() is not None or self.try_pactl("info").returncode != 0:
            raise RuntimeError("pulseaudio did not start:\n" + self.log())
        if null_sink:
            self.pactl("load-module", "module-null-sink")
            # WirePlumber makes the new sink the default once it sees it.
            wait_until(lambda: self.try_pactl("get-sink-volume", "@DEFAULT_SINK@").returncode == 0,
                       STARTUP_TIMEOUT, 0.1)

    def try_pactl(self, *args, env=None):
        return subprocess.run(["pactl", *args], env={**self._env, **self.client_env, **(env or {})},
                              capture_output=True, text=True, timeout=30)

    def pactl(self, *args):
        """Runs pactl against this server; its output, or raises."""
        out = self.try_pactl(*args)
        if out.returncode != 0:
            raise RuntimeError(f"pactl {' '.join(args)}: {out.stderr.strip()}")
        return out.stdout

    def clients(self):
        """The names of the server's clients (pactl calls itself "pactl")."""
        names = []
        for line in self.pactl("list", "clients").splitlines():
            line = line.strip()
            if line.startswith("application.name = "):
                names.append(line.split("=", 1)[1].strip().strip('"'))
        return names

    @property
    def pid(self):
        return self._proc.pid if self._proc else None

    def log(self):
        with open(os.path.join(self.root, "pulseaudio.log"), errors="replace") as f:
            return f.read()

    def close(self):
        for proc in [self._proc, *reversed(self._helpers)]:
            if proc is not None:
                if proc.poll() is None:
                    _kill_pid(proc.pid)
                proc.wait()
        self._proc = None
        self._helpers = []
        if self._log is not None:
            self._log.close()
            self._log = None
        if self.root:
            shutil.rmtree(self.root, ignore_errors=True)
            self.root = None
