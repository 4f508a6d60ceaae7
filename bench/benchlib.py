"""Measurements of whole programs in a private headless session.

Every measurement starts its own session (headless sway, private session and
system buses, the fake Hyprland IPC server, a fake `pactl` first on PATH and a
benchmark home folder), starts one program in it, measures, and ends both.
The programs compared: quorlane as users get it (GSK_RENDERER unset, so it
picks the cairo renderer), Waybar with an equivalent module set, mako and
dunst, and an empty GTK 4 layer surface of the bar's size on the same
renderer (the floor any GTK 4 bar starts from); on request quorlane with
GTK's GL renderer (GSK_RENDERER=ngl).

Runs under Debian's /usr/bin/python3 (tests/support/session.py needs no more
than the standard library for what is used here).
"""

import json
import os
import signal
import statistics
import subprocess
import sys
import time
from dataclasses import dataclass, field
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
BENCH = REPO / "bench"
OUT = REPO / "build-bench"
QUORLANE_BUILD = OUT / "quorlane"
TOOLS = OUT / "tools"
QUORLANE_BIN = QUORLANE_BUILD / "src" / "quorlane"
FAKE_HYPR_BIN = QUORLANE_BUILD / "tests" / "support" / "fake-hypr"
# One home for every run of an invocation, so caches (fontconfig, Mesa's
# shaders) are warm as on a user's machine after the first start.
HOME = OUT / "home"
LOGS = OUT / "logs"

sys.path.insert(0, str(REPO / "tests" / "support"))
from session import FakeHypr, HeadlessSession, wait_until  # noqa: E402

APP_ID = "dev.vintorse.quorlane"
NOTIFICATIONS = "org.freedesktop.Notifications"
# Pause between the Ping/Notify pairs of the round-trip measurement: each call
# then meets a server that has finished with the previous card, as real
# notifications do. (Back to back, dunst 1.9.0 crashes under headless sway
# after a dozen or two calls.)
NOTIFY_GAP_MS = 20

WORKSPACE = {"id": 1, "name": "1", "monitor": "HEADLESS-1", "monitorID": 0, "windows": 1,
             "hasfullscreen": False, "lastwindow": "0x0", "lastwindowtitle": ""}


@dataclass
class Target:
    name: str      # key in the results
    label: str     # for people
    argv: list
    env: dict = field(default_factory=dict)
    unset: tuple = ()
    notification_server: bool = False
    app_id: str = ""   # a GApplication id: the main-thread probe of the burst
    is_bar: bool = False


# What bench/run measures unless told otherwise.
DEFAULT_TARGETS = ("quorlane", "gtk-window", "gtk-label", "waybar", "mako", "dunst")

# The labelled floor's text: a clock as a bar shows it.
CLOCK_TEXT = "Mon 14/12 20:58"

# Further builds of quorlane for the same run (bench/run --compare), by name.
EXTRA = {}


def add_build(name, binary):
    """Another build of quorlane (an older commit, a trial change) measured
    beside the others under `name`."""
    EXTRA[name] = Target(name, f"quorlane {name}", [str(binary)], unset=("GSK_RENDERER",),
                         notification_server=True, app_id=APP_ID, is_bar=True)


def targets():
    waybar = ["waybar", "-c", str(BENCH / "waybar" / "config"), "-s", str(BENCH / "waybar" / "style.css")]
    return {
        # quorlane picks GTK's cairo renderer itself unless GSK_RENDERER is
        # set; "quorlane-gl" shows what GTK's GL renderer would cost here.
        "quorlane": Target("quorlane", "quorlane", [str(QUORLANE_BIN)],
                           unset=("GSK_RENDERER",), notification_server=True, app_id=APP_ID, is_bar=True),
        "quorlane-gl": Target("quorlane-gl", "quorlane (GSK_RENDERER=ngl)", [str(QUORLANE_BIN)],
                              env={"GSK_RENDERER": "ngl"}, notification_server=True, app_id=APP_ID,
                              is_bar=True),
        # The floor: an empty GTK 4 window as a layer surface of the bar's
        # place and height, on the renderer quorlane picks.
        "gtk-window": Target("gtk-window", "bare GTK 4 window (cairo)", [str(TOOLS / "bare-window")],
                             env={"GSK_RENDERER": "cairo"}, is_bar=True),
        # The same surface holding one label of clock text: the floor of a
        # bar that shows text (fonts, shaping, glyphs).
        "gtk-label": Target("gtk-label", "GTK 4 window with one label (cairo)",
                            [str(TOOLS / "bare-window"), CLOCK_TEXT], env={"GSK_RENDERER": "cairo"}, is_bar=True),
        "waybar": Target("waybar", "Waybar", waybar, is_bar=True),
        "mako": Target("mako", "mako", ["mako"], notification_server=True),
        "dunst": Target("dunst", "dunst", ["dunst"], notification_server=True),
        **EXTRA,
    }


class Session:
    """A headless session with the fake compositor IPC server, as a context
    manager; `env` is the environment for the program under measurement."""

    def __enter__(self):
        self._session = HeadlessSession().__enter__()
        try:
            self._hypr = FakeHypr(self._session, binary=str(FAKE_HYPR_BIN)).__enter__()
            self._hypr.reply("j/workspaces", json.dumps([WORKSPACE]))
            self._hypr.reply("j/activeworkspace", json.dumps(WORKSPACE))
        except BaseException:
            self._session.close()
            raise
        for sub in (".config", ".cache", ".local/share"):
            (HOME / sub).mkdir(parents=True, exist_ok=True)
        env = {**self._session.env, **self._hypr.env}
        env.update({
            "PATH": f"{BENCH / 'fakes'}:{env.get('PATH', '/usr/bin:/bin')}",
            "HOME": str(HOME),
            "XDG_CONFIG_HOME": str(HOME / ".config"),
            "XDG_CACHE_HOME": str(HOME / ".cache"),
            "XDG_DATA_HOME": str(HOME / ".local/share"),
        })
        self.env = env
        return self

    def __exit__(self, *exc):
        try:
            self._hypr.close()
            # The bus daemons fork away from us, so a dead one lingers as a
            # zombie until init reaps it, and the fixture's liveness check
            # then waits its full timeout for each: end them here, counting
            # a zombie as gone, and leave the fixture nothing to wait for.
            for pid in self._session._bus_pids:
                _end_unparented(pid)
            self._session._bus_pids = []
        finally:
            self._session.close()
        return False

    def env_for(self, target):
        env = dict(self.env)
        for name in target.unset:
            env.pop(name, None)
        env.update(target.env)
        return env


def _gone(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] in ("Z", "X")
    except (FileNotFoundError, ProcessLookupError, IndexError):
        return True


def _end_unparented(pid, timeout=5.0):
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    deadline = time.monotonic() + timeout
    while not _gone(pid):
        if time.monotonic() >= deadline:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            return
        time.sleep(0.01)


def start(target, session, log_name):
    """Starts the target in a process group of its own (so children such as
    the fake pactl end with it); stderr goes to a log under build-bench/logs."""
    LOGS.mkdir(parents=True, exist_ok=True)
    log = open(LOGS / f"{log_name}.log", "wb")
    try:
        return subprocess.Popen(target.argv, env=session.env_for(target), stdin=subprocess.DEVNULL,
                                stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
    finally:
        log.close()


def stop(proc, timeout=5.0):
    """SIGTERM to the target's process group, SIGKILL if it lingers."""
    if proc.poll() is None:
        try:
            os.killpg(proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            proc.wait(timeout)
        except subprocess.TimeoutExpired:
            pass
    try:
        os.killpg(proc.pid, signal.SIGKILL)  # leftovers of the group
    except ProcessLookupError:
        pass
    proc.wait()


def wait_for_name(session, name, timeout=15):
    proc = subprocess.run(["gdbus", "wait", "--session", "--timeout", str(int(timeout)), name],
                          env=session.env, capture_output=True, text=True, timeout=timeout + 10)
    return proc.returncode == 0


# ---- /proc -------------------------------------------------------------------

def _read(path):
    with open(path) as f:
        return f.read()


def thread_sample(pid):
    """{tid: (name, voluntary switches, involuntary switches, CPU ns)} for
    every thread of pid. schedstat's first field is the thread's time on a
    CPU in nanoseconds, far finer than the 10 ms ticks of /proc/PID/stat."""
    out = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        base = f"/proc/{pid}/task/{tid}"
        try:
            comm = _read(f"{base}/comm").strip()
            status = _read(f"{base}/status")
            cpu_ns = int(_read(f"{base}/schedstat").split()[0])
        except (FileNotFoundError, ProcessLookupError):
            continue
        fields = dict(line.split(":", 1) for line in status.splitlines() if ":" in line)
        out[tid] = (comm, int(fields["voluntary_ctxt_switches"]), int(fields["nonvoluntary_ctxt_switches"]), cpu_ns)
    return out


def cpu_ticks(pid):
    """utime + stime of the whole process in milliseconds (clock ticks)."""
    fields = _read(f"/proc/{pid}/stat").rsplit(")", 1)[1].split()
    hz = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) * 1000 / hz


def memory(pid):
    """The process's memory in MiB, from /proc/PID/smaps (the main process
    only).

    private: what the process alone holds and the system cannot take back by
    dropping a cached file page: its anonymous pages (heap, stacks, arenas,
    library data relocated or written at start) and the dirty pages of file
    and shared-memory mappings that no other process maps, each page once.
    Per mapping that is the larger of Anonymous and Private_Dirty: anonymous
    pages of a process that has not forked are private and dirty, and a
    mapping holds either anonymous pages (a private one) or shared dirty
    pages (a shared one), never both.
    pss: every page the process maps, a page shared by N processes counted
    1/N (clean library pages from the page cache included).
    rss: every page mapped, shared or not, in full."""
    total = {}
    own_kib = 0.0
    mapping = {}

    def close_mapping():
        nonlocal own_kib
        if mapping:
            own_kib += max(mapping.get("Anonymous", 0), mapping.get("Private_Dirty", 0))
            mapping.clear()

    for line in _read(f"/proc/{pid}/smaps").splitlines():
        key, sep, rest = line.partition(":")
        parts = rest.split()
        if sep and len(parts) == 2 and parts[1] == "kB" and " " not in key:
            mapping[key] = int(parts[0])
            total[key] = total.get(key, 0) + int(parts[0])
        elif "-" in line.split(" ", 1)[0]:
            close_mapping()  # the header line of the next mapping
    close_mapping()
    mib = {k: v / 1024 for k, v in total.items()}
    return {
        "private_mib": own_kib / 1024,
        "rss_mib": mib.get("Rss", 0.0),
        "pss_mib": mib.get("Pss", 0.0),
        "anon_mib": mib.get("Anonymous", 0.0),
        "private_dirty_mib": mib.get("Private_Dirty", 0.0),
        "private_clean_mib": mib.get("Private_Clean", 0.0),
        "shared_clean_mib": mib.get("Shared_Clean", 0.0),
        "shared_dirty_mib": mib.get("Shared_Dirty", 0.0),
        "swap_mib": mib.get("Swap", 0.0),
    }


_perf_events = None


def perf_events():
    """The perf software events that work here (none when perf does not);
    `instructions` is added when the machine has a PMU (VMs often do not)."""
    global _perf_events
    if _perf_events is None:
        _perf_events = []
        try:
            for events in ("task-clock,context-switches,cpu-migrations,page-faults", "instructions"):
                proc = subprocess.run(["perf", "stat", "-x,", "-e", events, "true"],
                                      capture_output=True, text=True, timeout=30)
                if proc.returncode == 0 and "<not supported>" not in proc.stderr \
                        and "<not counted>" not in proc.stderr:
                    _perf_events += events.split(",")
        except (OSError, subprocess.TimeoutExpired):
            pass
    return _perf_events


def _parse_perf(text):
    out = {}
    for line in text.splitlines():
        parts = line.split(",")
        if len(parts) >= 3 and parts[2]:
            # "<not counted>": the task never ran while perf watched.
            if parts[0] == "<not counted>":
                out[parts[2]] = 0.0
                continue
            try:
                out[parts[2]] = float(parts[0])
            except ValueError:
                out[parts[2]] = None
    return out


# ---- measurements ----------------------------------------------------------

def measure_idle(target, seconds, settle, tag=""):
    """Starts target, lets it settle, then measures it idle for `seconds`."""
    with Session() as session:
        proc = start(target, session, f"idle-{target.name}{tag}")
        try:
            if target.notification_server and not target.is_bar:
                if not wait_for_name(session, NOTIFICATIONS):
                    raise RuntimeError(f"{target.label} did not take {NOTIFICATIONS}")
            time.sleep(settle)
            if proc.poll() is not None:
                raise RuntimeError(f"{target.label} exited with status {proc.returncode} while settling")
            pid = proc.pid
            events = perf_events()
            perf = None
            before, ticks_before = thread_sample(pid), cpu_ticks(pid)
            t0 = time.monotonic()
            if events:
                perf = subprocess.Popen(["perf", "stat", "-x,", "-e", ",".join(events), "-p", str(pid),
                                         "--", "sleep", str(seconds)],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
                perf_err = perf.communicate(timeout=seconds + 60)[1]
            else:
                time.sleep(seconds)
            after, ticks_after = thread_sample(pid), cpu_ticks(pid)
            elapsed = time.monotonic() - t0
            if proc.poll() is not None:
                raise RuntimeError(f"{target.label} exited with status {proc.returncode} while idle")
            mem = memory(pid)
        finally:
            stop(proc)

    threads = []
    for tid, (comm, vol, invol, cpu_ns) in after.items():
        _, vol0, invol0, cpu0 = before.get(tid, (comm, 0, 0, 0))
        threads.append({"tid": int(tid), "name": comm, "wakeups": vol - vol0,
                        "switches": vol - vol0 + invol - invol0, "cpu_ms": (cpu_ns - cpu0) / 1e6})
    threads.sort(key=lambda t: -t["switches"])
    result = {
        "seconds": elapsed,
        **mem,
        "cpu_ms": sum(t["cpu_ms"] for t in threads),
        "cpu_ticks_ms": ticks_after - ticks_before,
        "wakeups_per_s": sum(t["wakeups"] for t in threads) / elapsed,
        "switches_per_s": sum(t["switches"] for t in threads) / elapsed,
        "threads": len(after),
        "threads_gone": len(set(before) - set(after)),
        "per_thread": threads,
    }
    if perf is not None:
        counts = _parse_perf(perf_err)
        result["perf"] = counts
        if counts.get("context-switches") is not None:
            result["perf_switches_per_s"] = counts["context-switches"] / seconds
        if counts.get("task-clock") is not None:
            result["perf_cpu_ms"] = counts["task-clock"]
    return result


def measure_startup(target, tag=""):
    """Time from exec to the first changed frame on the output (first-frame)."""
    with Session() as session:
        LOGS.mkdir(parents=True, exist_ok=True)
        with open(LOGS / f"startup-{target.name}{tag}.log", "wb") as log:
            proc = subprocess.run([str(TOOLS / "first-frame"), "--timeout", "30", "--", *target.argv],
                                  env=session.env_for(target), stdout=subprocess.PIPE, stderr=log,
                                  timeout=120)
    if proc.returncode != 0:
        raise RuntimeError(f"first-frame failed for {target.label}; see {LOGS}/startup-{target.name}{tag}.log")
    return json.loads(proc.stdout)


def _grim(session):
    return subprocess.run(["grim", "-t", "ppm", "-"], env=session.env, capture_output=True,
                          check=True, timeout=30).stdout


def measure_startup_grim(target, timeout=30.0):
    """Checks first-frame against grim polling on the same start: while
    first-frame runs the target, grim captures the output again and again.
    The start of the last capture that still showed the idle output is a
    lower bound of the first frame, the end of the first capture that showed a
    change an upper bound; first-frame's figure should lie between them."""
    with Session() as session:
        idle = _grim(session)
        LOGS.mkdir(parents=True, exist_ok=True)
        with open(LOGS / f"startup-grim-{target.name}.log", "wb") as log:
            proc = subprocess.Popen([str(TOOLS / "first-frame"), "--timeout", "30", "--keep", "--", *target.argv],
                                    env=session.env_for(target), stdout=subprocess.PIPE, stderr=log)
        try:
            last_idle, changed = None, None
            deadline = time.monotonic() + timeout
            while changed is None and time.monotonic() < deadline:
                began = time.monotonic_ns()
                shot = _grim(session)
                if shot == idle:
                    last_idle = began
                else:
                    changed = time.monotonic_ns()
            result = json.loads(proc.stdout.readline())
        finally:
            out = proc.communicate(timeout=60)[0]
        try:
            os.killpg(result["pid"], signal.SIGTERM)  # kept alive by --keep for the captures
        except (ProcessLookupError, KeyError, NameError):
            pass
        time.sleep(0.5)
        try:
            os.killpg(result["pid"], signal.SIGKILL)
        except ProcessLookupError:
            pass
    if changed is None:
        raise RuntimeError(f"{target.label}: grim saw no change within {timeout} s")
    start = result["exec_monotonic_ns"]
    return {"first_frame_ms": result["first_frame_ms"],
            "grim_lower_ms": (last_idle - start) / 1e6 if last_idle and last_idle > start else 0.0,
            "grim_upper_ms": (changed - start) / 1e6}


def _run_tool(session, argv, log_name):
    LOGS.mkdir(parents=True, exist_ok=True)
    with open(LOGS / f"{log_name}.log", "wb") as log:
        proc = subprocess.run(argv, env=session.env, stdout=subprocess.PIPE, stderr=log, timeout=600)
    text = proc.stdout.decode().strip()
    if not text:
        raise RuntimeError(f"{Path(argv[0]).name} failed (status {proc.returncode}); see {LOGS}/{log_name}.log")
    return json.loads(text.splitlines()[-1])


def measure_notify(target, count, tag=""):
    """Round trips of Notify and of Peer.Ping against the target; None when
    the target takes no notification name (a quorlane without the service)."""
    with Session() as session:
        proc = start(target, session, f"notify-server-{target.name}{tag}")
        try:
            if not wait_for_name(session, NOTIFICATIONS):
                return None
            result = _run_tool(session, [str(TOOLS / "notify"), "--count", str(count), "--gap", str(NOTIFY_GAP_MS)],
                               f"notify-{target.name}{tag}")
            if proc.poll() is not None:
                raise RuntimeError(f"{target.label} exited with status {proc.returncode} during the calls")
            return result
        finally:
            stop(proc)


def measure_burst(target, count, tag=""):
    with Session() as session:
        proc = start(target, session, f"burst-server-{target.name}{tag}")
        try:
            if not wait_for_name(session, NOTIFICATIONS):
                return None
            argv = [str(TOOLS / "burst"), "--count", str(count), "--probe", "server-info"]
            if target.app_id:
                argv += ["--probe", f"gtk-app:{target.app_id}"]
            result = _run_tool(session, argv, f"burst-{target.name}{tag}")
            if proc.poll() is not None:
                raise RuntimeError(f"{target.label} exited with status {proc.returncode} during the burst")
            return result
        finally:
            stop(proc)


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def measure_watchers(seconds):
    """The OSD watcher threads idle on a fixture backlight folder and a private
    PulseAudio (bench/osd_idle_cpu.py): what the brightness poll costs on a
    machine with a backlight, which this one lacks."""
    import re
    proc = subprocess.run(["/usr/bin/python3", str(BENCH / "osd_idle_cpu.py"), str(QUORLANE_BUILD), str(int(seconds))],
                          capture_output=True, text=True, timeout=seconds + 120)
    m = re.search(r"over (\d+) s idle: volume watcher ([\d.]+) ms CPU, (\d+) wake-ups; "
                  r"brightness watcher ([\d.]+) ms CPU, (\d+) wake-ups", proc.stdout)
    if not m:
        raise RuntimeError(f"osd_idle_cpu.py printed no figures: {proc.stdout.strip()} {proc.stderr.strip()[-300:]}")
    secs = float(m.group(1))
    return {"seconds": secs, "volume_cpu_ms": float(m.group(2)), "volume_wakeups": int(m.group(3)),
            "brightness_cpu_ms": float(m.group(4)), "brightness_wakeups": int(m.group(5))}
