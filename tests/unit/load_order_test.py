"""gtk4-layer-shell stands in for parts of libwayland-client and works only
when the dynamic loader brings it in first. A change of link flags or link
order could silently turn the program's layer surfaces back into ordinary
windows (the library then only warns), so the built executables are checked."""

import os
import subprocess
import unittest


def load_order(binary):
    """The shared libraries `binary` loads, by soname, in the loader's order."""
    out = subprocess.run([binary], env={**os.environ, "LD_TRACE_LOADED_OBJECTS": "1"},
                         capture_output=True, text=True, timeout=60, check=True).stdout
    return [line.split()[0] for line in out.splitlines() if line.strip()]


class LoadOrder(unittest.TestCase):
    def test_layer_shell_loads_before_libwayland_client(self):
        build = os.environ["QUORLANE_BUILD_DIR"]
        programs = [b for b in os.environ["QUORLANE_PROGRAMS"].split(":") if b]
        gui_tests = [b for b in os.environ["QUORLANE_GUI_TESTS"].split(":") if b]
        users = 0
        for binary in programs + gui_tests:
            with self.subTest(binary=os.path.relpath(binary, build)):
                libs = load_order(binary)
                shell = [i for i, lib in enumerate(libs) if lib.startswith("libgtk4-layer-shell.so")]
                wayland = [i for i, lib in enumerate(libs) if lib.startswith("libwayland-client.so")]
                self.assertTrue(wayland, libs)
                # The linker drops the library from a test that makes no
                # layer surface; the program always makes them.
                if binary in programs:
                    self.assertTrue(shell, libs)
                if shell:
                    users += 1
                    self.assertLess(shell[0], wayland[0], libs)
        self.assertGreater(users, len(programs), "no widget test loads the library")


if __name__ == "__main__":
    unittest.main()
