"""scripts/deps runs on users' own desktops: it must never remove a package,
and running the shell must not pull in the test toolchain. Nothing here
installs anything: package states come from a private dpkg database, and
apt runs in simulation."""

import hashlib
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


def private_machine(test, present=()):
    """A folder holding a private dpkg database in which only `present` is
    installed, and a copy of the scripts in its "tree", as a checkout."""
    admin = tempfile.mkdtemp(prefix="quorlane-dpkg.")
    test.addCleanup(shutil.rmtree, admin, True)
    os.chmod(admin, 0o755)
    # A copy the unprivileged user can surely reach, wherever the checkout is.
    shutil.copytree(os.path.join(SOURCE_DIR, "scripts"), os.path.join(admin, "tree", "scripts"))
    for sub in ("info", "updates"):
        os.mkdir(os.path.join(admin, sub))
    with open(os.path.join(admin, "status"), "w") as f:
        for p in present:
            f.write(f"Package: {p}\nStatus: install ok installed\nVersion: 1\n"
                    "Architecture: all\nMaintainer: none\nDescription: none\n\n")
    return admin


class PackageSets(unittest.TestCase):
    """What each use asks for, on a machine with nothing installed but the
    packages named (a private dpkg database)."""

    def missing_for(self, mode, present=()):
        admin = private_machine(self, present)
        deps = os.path.join(admin, "tree", "scripts", "deps")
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


# Stand-ins for apt's client and the layer-shell build, first on PATH: they
# write where the real ones do (the fetched tarball, meson's build folder, the
# installed library) and fetch or build nothing.
FAKE_APT_GET = """#!/bin/sh
case " $* " in
  *" --print-uris "*) echo "'http://mirror.invalid/$FAKE_TARBALL_NAME' $FAKE_TARBALL_NAME 1 SHA256:$FAKE_TARBALL_SHA256" ;;
  *" --download-only "*) cp "$FAKE_TARBALL" . ;;
esac
"""
FAKE_MESON = """#!/bin/sh
# meson setup BUILD SOURCE --prefix=PREFIX ...
mkdir -p "$2" && echo "${4#--prefix=}" > "$2/prefix" && touch "$2/build.ninja"
"""
FAKE_NINJA = """#!/bin/sh
# ninja -C BUILD install
prefix=$(cat "$2/prefix")
mkdir -p "$prefix/lib/pkgconfig" && touch "$2/libgtk4-layer-shell.so" || exit 1
[ -z "$FAKE_BUILD_FAILS" ] || exit 1
printf 'Name: gtk4-layer-shell\\nDescription: x\\nVersion: 1.0.4\\n' > "$prefix/lib/pkgconfig/gtk4-layer-shell-0.pc"
cp "$2/libgtk4-layer-shell.so" "$prefix/lib/libgtk4-layer-shell.so.1.0.4"
ln -s libgtk4-layer-shell.so.1.0.4 "$prefix/lib/libgtk4-layer-shell.so"
"""


class UnderSudo(unittest.TestCase):
    """`sudo scripts/deps run` for a user's checkout: what it writes there
    stays the user's, or the user could not rebuild or remove it later."""

    def test_nothing_in_the_checkout_is_left_to_root(self):
        if os.getuid() != 0:
            self.skipTest("needs root")
        user = 65534  # nobody
        for case, env in [("built", {}), ("the build fails", {"FAKE_BUILD_FAILS": "1"})]:
            with self.subTest(case=case):
                admin = self.machine_with_run_packages()
                tree = os.path.join(admin, "tree")
                bin_dir = os.path.join(admin, "bin")
                os.mkdir(bin_dir)
                for name, text in (("apt-get", FAKE_APT_GET), ("meson", FAKE_MESON), ("ninja", FAKE_NINJA)):
                    with open(os.path.join(bin_dir, name), "w") as f:
                        f.write(text)
                    os.chmod(os.path.join(bin_dir, name), 0o755)
                tarball = self.layer_shell_tarball(admin)
                empty = os.path.join(admin, "no-system-pkgconfig")
                os.mkdir(empty)
                for path in [tree, *everything_in(tree)]:
                    os.lchown(path, user, user)
                out = subprocess.run(
                    [os.path.join(tree, "scripts", "deps"), "run"],
                    env={**os.environ, **env, "DPKG_ADMINDIR": admin, "SUDO_USER": "nobody",
                         "PATH": bin_dir + ":" + os.environ["PATH"], "PKG_CONFIG_LIBDIR": empty,
                         "FAKE_TARBALL": tarball, "FAKE_TARBALL_NAME": os.path.basename(tarball),
                         "FAKE_TARBALL_SHA256": sha256(tarball)},
                    capture_output=True, text=True, timeout=120)
                self.assertEqual(out.returncode, 1 if env else 0, out.stderr)
                installed_pc = os.path.join(tree, ".deps/gtk4-layer-shell/lib/pkgconfig/gtk4-layer-shell-0.pc")
                self.assertEqual(os.path.exists(installed_pc), not env, out.stderr)
                owned_by_root = [os.path.relpath(p, tree) for p in everything_in(tree) if os.lstat(p).st_uid == 0]
                self.assertEqual(owned_by_root, [])

    def machine_with_run_packages(self):
        probe = private_machine(self)
        listed = subprocess.run(as_unprivileged() + ["env", f"DPKG_ADMINDIR={probe}",
                                                     os.path.join(probe, "tree", "scripts", "deps"), "run"],
                                capture_output=True, text=True, timeout=120).stderr
        line = next(l for l in listed.splitlines() if l.startswith("deps: missing packages: "))
        return private_machine(self, line.split(": ", 2)[2].split())

    @staticmethod
    def layer_shell_tarball(folder):
        source = os.path.join(folder, "gtk4-layer-shell-1.0.4")
        os.mkdir(source)
        open(os.path.join(source, "meson.build"), "w").close()
        tarball = os.path.join(folder, "gtk4-layer-shell_1.0.4.orig.tar.xz")
        subprocess.run(["tar", "-cJf", tarball, "-C", folder, "gtk4-layer-shell-1.0.4"], check=True)
        return tarball


def everything_in(folder):
    return [os.path.join(root, name) for root, dirs, files in os.walk(folder) for name in dirs + files]


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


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
