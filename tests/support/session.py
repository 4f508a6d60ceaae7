"""Fixtures for end-to-end tests of the real quorlane binary.

Run with Debian's /usr/bin/python3 (it has gi, Atspi, dbus and dbusmock). The
test's own process never joins the private buses: everything that needs them
(quorlane, fake-hypr, AT-SPI queries, gdbus, notify-send) runs as a child with
HeadlessSession.env, so one test process can hold several sessions in turn.

    with HeadlessSession() as s, FakeHypr(s) as hypr:
        hypr.reply("j/workspaces", "[]")
        app = start_quorlane({**s.env, **hypr.env})
        ...
        wait_until(lambda: "1" in label_texts(s.env), 20)
        click_button(s.env, "2")
        s.screenshot(artefact_path("workspaces.png"))
        stop_process(app)
"""

import glob
import json
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

SWAY_UID = 65534  # sway refuses to run as root
SWAY_CONFIG = "xwayland disable\noutput HEADLESS-1 resolution 1280x720 position 0 0\n"
# Generous: CI machines are loaded; a wait that runs out is a failure anyway.
DEFAULT_TIMEOUT = 20.0
APP_NAME = "quorlane"


def sighup_caught(pid):
    """True once the process handles SIGHUP (before that, it would end it)."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("SigCgt:"):
                return bool(int(line.split()[1], 16) & (1 << (signal.SIGHUP - 1)))
    return False


def wait_until(pred, timeout=DEFAULT_TIMEOUT, interval=0.05):
    """Polls pred() until it returns a true value (which is returned) or the
    timeout passes (then the last value, false, is returned)."""
    deadline = time.monotonic() + timeout
    while True:
        value = pred()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(interval)


def stop_process(proc, timeout=10.0):
    """SIGTERM, then SIGKILL if it lingers; returns the exit status."""
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    return proc.returncode


def artefact_path(name):
    """Where a test keeps a screenshot or log for people to look at:
    QUORLANE_BUILD_DIR/test-artefacts (or the working directory)."""
    root = os.path.join(os.environ.get("QUORLANE_BUILD_DIR", os.getcwd()), "test-artefacts")
    os.makedirs(root, exist_ok=True)
    return os.path.join(root, name)


def _start_bus(runtime_dir):
    # Services the bus starts (the accessibility bus among them) put their
    # sockets under XDG_RUNTIME_DIR: each session needs its own, or sessions
    # running side by side take each other's sockets.
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime_dir)
    out = subprocess.run(
        ["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"],
        check=True, capture_output=True, text=True, timeout=30, env=env,
    ).stdout.splitlines()
    return out[0], int(out[1])


def _kill_pid(pid, timeout=5.0):
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            return
        time.sleep(0.02)
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


class HeadlessSession:
    """A headless sway, a private session bus and a second private bus used as
    the system bus. `env` is the environment for children in the session.

    With closable_output, the clients' compositor is a second sway nested in
    the headless one (its output is a window there), so that the output can
    be taken away: the headless backend cannot disable or remove an output,
    and that is the one way a compositor closes a layer surface."""

    def __init__(self, extra_config="", closable_output=False):
        """extra_config: lines appended to the compositor's configuration."""
        self.extra_config = extra_config
        self.closable_output = closable_output
        self.root = None
        self.env = None
        self.wayland_display = None
        self.runtime_dir = None  # the clients' XDG_RUNTIME_DIR (root-owned)
        self._sways = []  # (process, runtime folder, log), the clients' compositor last
        self._bus_pids = []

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

    def _start_sway(self, name, config_text, backend_env):
        """Starts one sway as the unprivileged user; returns its socket path."""
        runtime = os.path.join(self.root, f"{name}-runtime")
        os.mkdir(runtime, 0o700)
        config = os.path.join(self.root, f"{name}.conf")
        with open(config, "w") as f:
            f.write(config_text)
        os.chmod(config, 0o644)

        cmd = ["sway", "-c", config]
        if os.geteuid() == 0:
            os.chown(runtime, SWAY_UID, SWAY_UID)
            cmd = ["setpriv", f"--reuid={SWAY_UID}", f"--regid={SWAY_UID}", "--clear-groups"] + cmd
        log_path = os.path.join(self.root, f"{name}.log")
        with open(log_path, "wb") as log:
            proc = subprocess.Popen(
                cmd, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                env={
                    "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                    "HOME": runtime,
                    "XDG_RUNTIME_DIR": runtime,
                    "WLR_RENDERER": "pixman",
                    "WLR_LIBINPUT_NO_DEVICES": "1",
                    **backend_env,
                })
        self._sways.append((proc, runtime, log_path))

        def socket():
            for entry in sorted(os.listdir(runtime)):
                path = os.path.join(runtime, entry)
                if entry.startswith("wayland-") and stat.S_ISSOCK(os.stat(path).st_mode):
                    return path
            return None

        found = wait_until(lambda: proc.poll() is not None or socket(), 20)
        if proc.poll() is not None or not isinstance(found, str):
            with open(log_path) as f:
                raise RuntimeError(f"{name} sway did not start:\n" + f.read())
        return found

    def _start(self):
        if os.path.isdir("/dev/shm") and stat.S_IMODE(os.stat("/dev/shm").st_mode) != 0o1777 \
                and os.geteuid() == 0:
            os.chmod("/dev/shm", 0o1777)
        self.root = tempfile.mkdtemp(prefix="quorlane-e2e.")
        os.chmod(self.root, 0o711)  # sway (as nobody) must traverse it
        self.runtime_dir = os.path.join(self.root, "client-runtime")
        os.mkdir(self.runtime_dir, 0o700)

        self.wayland_display = self._start_sway(
            "sway", SWAY_CONFIG + ("" if self.closable_output else self.extra_config),
            {"WLR_BACKENDS": "headless"})
        if self.closable_output:
            self.wayland_display = self._start_sway(
                "nested", "xwayland disable\n" + self.extra_config,
                {"WLR_BACKENDS": "wayland", "WAYLAND_DISPLAY": self.wayland_display})

        session_bus, pid = _start_bus(self.runtime_dir)
        self._bus_pids.append(pid)
        system_bus, pid = _start_bus(self.runtime_dir)
        self._bus_pids.append(pid)

        env = dict(os.environ)
        env.pop("DISPLAY", None)
        env.update({
            "WAYLAND_DISPLAY": self.wayland_display,
            "XDG_RUNTIME_DIR": self.runtime_dir,
            "DBUS_SESSION_BUS_ADDRESS": session_bus,
            "DBUS_SYSTEM_BUS_ADDRESS": system_bus,
            "GDK_BACKEND": "wayland",
            "GSETTINGS_BACKEND": "memory",
        })
        self.env = env

    def screenshot(self, path):
        """A PNG of the whole 1280x720 output; raises on failure."""
        subprocess.run(["grim", path], env=self.env, check=True, timeout=30)
        return path

    def swaymsg(self, *args):
        """Runs swaymsg against this session's sway; returns the parsed JSON
        answer, or None when sway gave none."""
        sockets = glob.glob(os.path.join(self._sways[-1][1], "sway-ipc.*.sock"))
        if not sockets:
            return None
        proc = subprocess.run(["swaymsg", "-r", *args], env=dict(self.env, SWAYSOCK=sockets[0]),
                              capture_output=True, text=True, timeout=30)
        if proc.returncode != 0:
            return None
        return json.loads(proc.stdout)

    def workspace_area(self):
        """(x, y, width, height) that sway leaves to the focused workspace: the
        output less the strips that layer surfaces reserve."""
        for ws in self.swaymsg("-t", "get_workspaces") or []:
            if ws.get("focused"):
                r = ws["rect"]
                return (r["x"], r["y"], r["width"], r["height"])
        return None

    def windows_of(self, pid):
        """The nodes of sway's tree that belong to process `pid`. Layer
        surfaces never appear there."""
        found = []

        def walk(node):
            if node.get("pid") == pid:
                found.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        walk(self.swaymsg("-t", "get_tree") or {})
        return found

    def close_output(self):
        """Takes the clients' output away (closable_output sessions only): the
        outer sway closes the window that is the nested sway's output, and the
        nested sway closes the layer surfaces on it. Returns swaymsg's result."""
        sockets = glob.glob(os.path.join(self._sways[0][1], "sway-ipc.*.sock"))
        return subprocess.run(["swaymsg", "kill"], env=dict(self.env, SWAYSOCK=sockets[0] if sockets else ""),
                              capture_output=True, text=True, timeout=30)

    def sway_log(self):
        with open(self._sways[-1][2]) as f:
            return f.read()

    def close(self):
        for pid in self._bus_pids:
            _kill_pid(pid)
        self._bus_pids = []
        for proc, _, _ in reversed(self._sways):
            stop_process(proc)
        self._sways = []
        if self.root:
            shutil.rmtree(self.root, ignore_errors=True)
            self.root = None


class FakeHypr:
    """The fake-hypr program (FAKE_HYPR_BIN) serving Hyprland's two sockets in
    the session's runtime folder. `env` holds HYPRLAND_INSTANCE_SIGNATURE for
    the program under test. Every method returns once fake-hypr has acted."""

    def __init__(self, session, signature="fakehypr_e2e", binary=None):
        self.session = session
        self.signature = signature
        self.binary = binary or os.environ["FAKE_HYPR_BIN"]
        self.env = {"HYPRLAND_INSTANCE_SIGNATURE": signature}
        self._proc = None
        self._log = None
        self._action_log = None

    def __enter__(self):
        fd, self._log = tempfile.mkstemp(prefix="fake-hypr-requests.", dir=self.session.root)
        os.close(fd)
        fd, self._action_log = tempfile.mkstemp(prefix="fake-hypr-actions.", dir=self.session.root)
        os.close(fd)
        self._proc = subprocess.Popen(
            [self.binary, self.session.runtime_dir, self.signature, self._log, self._action_log],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        line = self._proc.stdout.readline().strip()
        if line != "ready":
            self.close()
            raise RuntimeError(f"fake-hypr did not start: {line!r}")
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def close(self):
        if self._proc is not None:
            try:
                self._proc.stdin.close()
                self._proc.wait(10)
            except (OSError, subprocess.TimeoutExpired):
                self._proc.kill()
                self._proc.wait()
            self._proc.stdout.close()
            self._proc = None

    @staticmethod
    def _escape(text):
        return text.replace("\\", "\\\\").replace("\n", "\\n").replace("\t", "\\t")

    def _command(self, line):
        self._proc.stdin.write(line + "\n")
        self._proc.stdin.flush()
        answer = self._proc.stdout.readline().strip()
        if answer.startswith("error"):
            raise RuntimeError(f"fake-hypr: {line!r}: {answer}")
        return answer == "ok"

    def config(self, kind):
        """How dispatch requests are read: "lua" (the default) or "classic"."""
        self._command(f"config {kind}")

    def version(self, version):
        """Which Hyprland to answer as: "0.55" (the default) or "0.57", which
        keeps its own workspaces and answers and announces them in 0.57's form."""
        self._command(f"version {version}")

    def add_workspace(self, name):
        """0.57: a workspace comes into being ("3", "web" or "special:NAME")."""
        self._command(f"add-workspace {self._escape(name)}")

    def reply(self, request, reply):
        """Exact request bytes (e.g. "j/workspaces") -> reply text."""
        self._command(f"reply {self._escape(request)}\t{self._escape(reply)}")

    def event(self, text):
        """Raw bytes for every event client; no newline is added."""
        self._command(f"event {self._escape(text)}")

    def hang(self, on):
        self._command("hang on" if on else "hang off")

    def close_events(self):
        self._command("close-events")

    def wait_event_clients(self, n=1, timeout=DEFAULT_TIMEOUT):
        return self._command(f"wait-event-clients {n} {int(timeout * 1000)}")

    def wait_requests(self, n, timeout=DEFAULT_TIMEOUT):
        return self._command(f"wait-requests {n} {int(timeout * 1000)}")

    def requests(self):
        """Every request so far, in order."""
        return self._read_log(self._log)

    def actions(self):
        """Every dispatch carried out so far, in order, as the classic
        dispatcher and argument it amounts to ("workspace 5")."""
        return self._read_log(self._action_log)

    @staticmethod
    def _read_log(path):
        with open(path, encoding="utf-8", errors="surrogateescape") as f:
            lines = f.read().split("\n")[:-1]
        out = []
        for line in lines:
            decoded, i = [], 0
            while i < len(line):
                if line[i] == "\\" and i + 1 < len(line):
                    decoded.append("\n" if line[i + 1] == "n" else line[i + 1])
                    i += 2
                else:
                    decoded.append(line[i])
                    i += 1
            out.append("".join(decoded))
        return out


def drawn_box(path, region, backdrop):
    """The bounding box (left, top, right, bottom; inclusive) of the pixels
    inside `region` (left, top, right, bottom; exclusive) of a screenshot
    whose colour differs from `backdrop` (r, g, b), or None when none does."""
    import gi
    gi.require_version("GdkPixbuf", "2.0")
    from gi.repository import GdkPixbuf

    pb = GdkPixbuf.Pixbuf.new_from_file(path)
    data, stride, n = pb.get_pixels(), pb.get_rowstride(), pb.get_n_channels()
    left, top, right, bottom = region
    box = None
    for y in range(top, min(bottom, pb.get_height())):
        row = y * stride
        xs = [x for x in range(left, min(right, pb.get_width()))
              if tuple(data[row + x * n:row + x * n + 3]) != backdrop]
        if xs:
            box = (min(xs), y, max(xs), y) if box is None else \
                (min(box[0], xs[0]), box[1], max(box[2], xs[-1]), y)
    return box


def pixel_at(path, x, y):
    import gi
    gi.require_version("GdkPixbuf", "2.0")
    from gi.repository import GdkPixbuf

    pb = GdkPixbuf.Pixbuf.new_from_file(path)
    at = y * pb.get_rowstride() + x * pb.get_n_channels()
    return tuple(pb.get_pixels()[at:at + 3])


def registered_items(env):
    """The tray watcher's RegisteredStatusNotifierItems, as another tray host
    reads it."""
    out = subprocess.run(
        ["gdbus", "call", "--session", "--dest", "org.kde.StatusNotifierWatcher",
         "--object-path", "/StatusNotifierWatcher", "--method", "org.freedesktop.DBus.Properties.Get",
         "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems"],
        env=env, capture_output=True, text=True, timeout=60, check=True).stdout
    return re.findall(r"'([^']*)'", out)


def start_quorlane(env, args=(), binary=None):
    """Starts the program under test in the session; stderr is captured (it
    only ever carries fault messages), stdout discarded."""
    return subprocess.Popen(
        [binary or os.environ["QUORLANE_BIN"], *args], env=env,
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


# ---- AT-SPI -----------------------------------------------------------------
# Queries run in a child process with the session's environment: Atspi binds
# to the accessibility bus of the session bus it first sees and caches it, and
# the test process itself is on no private bus.

def _atspi(env, command, *args, timeout=DEFAULT_TIMEOUT):
    proc = subprocess.run(
        [sys.executable if sys.executable.startswith("/usr/bin/") else "/usr/bin/python3",
         os.path.abspath(__file__), "atspi", command, json.dumps([timeout, *args])],
        env=env, capture_output=True, text=True, timeout=timeout + 30)
    if proc.returncode != 0:
        raise RuntimeError(f"AT-SPI {command} failed: {proc.stderr.strip()}")
    return json.loads(proc.stdout)


def find_application(env, name=APP_NAME, timeout=DEFAULT_TIMEOUT):
    """True once an application called `name` is on the accessibility bus."""
    return _atspi(env, "find", name, timeout=timeout)


def labels(env, name=APP_NAME, timeout=DEFAULT_TIMEOUT):
    """Every label of the application, in tree order, as dicts with text,
    name and visible (the widget's visibility)."""
    return _atspi(env, "labels", name, timeout=timeout)


def label_texts(env, name=APP_NAME, timeout=DEFAULT_TIMEOUT):
    return [label["text"] for label in labels(env, name, timeout)]


def buttons(env, name=APP_NAME, timeout=DEFAULT_TIMEOUT):
    """Every button, in tree order, as dicts with name, description (the
    tooltip) and visible."""
    return _atspi(env, "buttons", name, timeout=timeout)


def click_button(env, button_name, name=APP_NAME, timeout=DEFAULT_TIMEOUT):
    """Clicks the first button whose accessible name is button_name; raises if
    there is none."""
    if not _atspi(env, "click", name, button_name, timeout=timeout):
        raise LookupError(f"no button named {button_name!r}")


def accessible_tree(env, name=APP_NAME, timeout=DEFAULT_TIMEOUT):
    """The whole tree as nested dicts (role, name, text, children), for
    failure messages."""
    return _atspi(env, "tree", name, timeout=timeout)


def _atspi_main(command, args):
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi

    timeout, app_name, *rest = args
    # A broken application could make a walk endless; no real bar has this many.
    max_nodes = 5000

    def find_app():
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_name() == app_name:
                return app
        return None

    app = wait_until(find_app, timeout, 0.2)
    if command == "find":
        return app is not None
    if app is None:
        raise SystemExit(f"no application {app_name!r} on the accessibility bus")

    # Windows come and go while we walk (an OSD hiding, a card expiring): a
    # node that vanished mid-walk is skipped, not an error.
    def children_of(node):
        try:
            count = node.get_child_count()
        except Exception:
            return []
        out = []
        for i in range(count):
            try:
                child = node.get_child_at_index(i)
            except Exception:
                continue
            if child is not None:
                out.append(child)
        return out

    def role_of(node):
        try:
            return node.get_role()
        except Exception:
            return None

    def name_of(node):
        try:
            return node.get_name()
        except Exception:
            return None

    # GTK 4 gives a widget's tooltip text as its accessible description.
    def description_of(node):
        try:
            return node.get_description()
        except Exception:
            return None

    def walk(node, out, budget):
        if node is None or budget[0] <= 0:
            return
        budget[0] -= 1
        out.append(node)
        for child in children_of(node):
            walk(child, out, budget)

    def text_of(node):
        try:
            count = Atspi.Text.get_character_count(node)
            return Atspi.Text.get_text(node, 0, count)
        except Exception:
            return None

    # GTK 4.8 sets SHOWING on toplevels only; VISIBLE follows the widget.
    def visible(node):
        try:
            return node.get_state_set().contains(Atspi.StateType.VISIBLE)
        except Exception:
            return False

    nodes = []
    walk(app, nodes, [max_nodes])
    if command == "labels":
        return [{"text": text_of(n), "name": name_of(n), "visible": visible(n)}
                for n in nodes if role_of(n) == Atspi.Role.LABEL]
    button_roles = (Atspi.Role.PUSH_BUTTON, Atspi.Role.TOGGLE_BUTTON)
    if command == "buttons":
        return [{"name": name_of(n), "description": description_of(n), "visible": visible(n)}
                for n in nodes if role_of(n) in button_roles]
    if command == "click":
        for n in nodes:
            if role_of(n) in button_roles and name_of(n) == rest[0]:
                return bool(Atspi.Action.do_action(n, 0))
        return False
    if command == "tree":
        def dump(node, budget):
            budget[0] -= 1
            children = [dump(child, budget) for child in children_of(node) if budget[0] > 0]
            try:
                role, name = node.get_role_name(), node.get_name()
            except Exception:
                role, name = None, None
            return {"role": role, "name": name, "text": text_of(node), "children": children}
        return dump(app, [max_nodes])
    raise SystemExit(f"unknown AT-SPI command {command!r}")


if __name__ == "__main__" and len(sys.argv) == 4 and sys.argv[1] == "atspi":
    print(json.dumps(_atspi_main(sys.argv[2], json.loads(sys.argv[3]))))
