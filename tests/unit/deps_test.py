"""scripts/deps runs on users' own desktops: it must never remove a package,
and running the shell must not pull in the test toolchain. Nothing here
installs anything: package states come from a private dpkg database, and
apt runs in simulation."""

import os
import shutil
import subprocess
import tempfile
import unittest

SOURCE_DIR = os.environ.get("QUORLANE_SOURCE_DIR",
                            os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
APT_LIB = os.path.join(SOURCE_DIR, "scripts", "lib", "apt.sh")


def installed(package):
    out = subprocess.run(["dpkg-query", "-W", "-f=${db:Status-Abbrev}", package],
                         capture_output=True, text=True)
    return out.returncode == 0 and out.stdout.startswith("ii")


def as_unprivileged():
    """A prefix that runs a command without root (nothing can be installed)."""
    if os.getuid() != 0:
        return []
    return ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]


class PackageSets(unittest.TestCase):
    """What each use asks for, on a machine with nothing installed but the
    packages named (a private dpkg database)."""

    def missing_for(self, mode, present=()):
        admin = tempfile.mkdtemp(prefix="quorlane-dpkg.")
        self.addCleanup(shutil.rmtree, admin, True)
        os.chmod(admin, 0o755)
        # A copy the unprivileged user can surely reach, wherever the checkout is.
        tree = os.path.join(admin, "tree")
        shutil.copytree(os.path.join(SOURCE_DIR, "scripts"), os.path.join(tree, "scripts"))
        for sub in ("info", "updates"):
            os.mkdir(os.path.join(admin, sub))
        with open(os.path.join(admin, "status"), "w") as f:
            for p in present:
                f.write(f"Package: {p}\nStatus: install ok installed\nVersion: 1\n"
                        "Architecture: all\nMaintainer: none\nDescription: none\n\n")
        deps = os.path.join(tree, "scripts", "deps")
        out = subprocess.run(as_unprivileged() + ["env", f"DPKG_ADMINDIR={admin}", deps, mode],
                             capture_output=True, text=True, timeout=120)
        self.assertEqual(out.returncode, 1, out.stderr)
        lines = out.stderr.splitlines()
        listed = [l for l in lines if l.startswith("deps: missing packages: ")]
        self.assertEqual(len(listed), 1, out.stderr)
        # Stopped before anything else: the one command to run, nothing built.
        self.assertIn(f"deps: install them as root with: sudo {deps} {mode}", lines)
        return set(listed[0].split(": ", 2)[2].split())

    def test_each_use_asks_for_its_own_packages(self):
        cases = [
            # mode, installed, must be asked for, must not be asked for
            ("run", (), {"g++", "libgtkmm-4.0-dev", "nlohmann-json3-dev", "librsvg2-common",
                         "pulseaudio-utils", "iw", "meson"},
             {"sway", "grim", "pulseaudio", "clang", "libgtest-dev", "python3-dbusmock",
              "at-spi2-core", "libbenchmark-dev"}),
            ("demo", (), {"g++", "sway", "grim", "libnotify-bin", "pulseaudio"},
             {"clang", "libgtest-dev", "python3-dbusmock", "at-spi2-core"}),
            # A desktop whose PipeWire serves pactl gets no second sound server.
            ("demo", ("pipewire-pulse",), {"sway", "wireplumber"}, {"pulseaudio"}),
            ("test", ("pipewire-pulse", "wireplumber"), {"clang"}, {"pulseaudio", "wireplumber"}),
            ("test", (), {"g++", "sway", "pulseaudio", "clang", "libgtest-dev",
                          "python3-dbusmock", "at-spi2-core", "locales"}, set()),
        ]
        for mode, present, wanted, unwanted in cases:
            with self.subTest(mode=mode, installed=present):
                missing = self.missing_for(mode, present)
                self.assertLessEqual(wanted, missing)
                self.assertFalse(unwanted & missing, unwanted & missing)


class NeverRemoves(unittest.TestCase):
    def test_a_conflicting_install_stops_and_names_the_conflict(self):
        # The pair a Debian 12 desktop meets: PipeWire's audio stack conflicts
        # with PulseAudio. Whichever of the two this machine has, ask for the
        # other one, in simulation.
        if installed("pulseaudio") and not installed("pipewire-audio"):
            wanted, in_the_way = "pipewire-audio", "pulseaudio"
        elif installed("pipewire-audio") and not installed("pulseaudio"):
            wanted, in_the_way = "pulseaudio", "pipewire-audio"
        else:
            self.skipTest("neither side of the PulseAudio/PipeWire conflict is installed")
        conf = tempfile.NamedTemporaryFile("w", suffix=".conf", delete=False)
        self.addCleanup(os.unlink, conf.name)
        conf.write('APT::Get::Simulate "true";\nDebug::NoLocking "true";\n')
        conf.close()
        out = subprocess.run(["bash", "-c", f'. "{APT_LIB}" && apt_install deps "$1"', "-", wanted],
                             env={**os.environ, "APT_CONFIG": conf.name, "LC_ALL": "C"},
                             capture_output=True, text=True, timeout=300)
        self.assertNotEqual(out.returncode, 0, out.stdout)
        self.assertNotIn(f"Remv {in_the_way}", out.stdout)
        self.assertIn(f"deps: installing {wanted} would remove {in_the_way}", out.stderr)
        self.assertIn("nothing was installed or removed", out.stderr)
        self.assertTrue(installed(in_the_way))


if __name__ == "__main__":
    unittest.main()
