"""Runs norvane_lock_check.exe (jet/os/lock_check_win32.cpp) under Wine: the
Win32 file lock's promises, checked with real processes.

The program comes from the engine-backed Windows build that ./test.sh names
in NORVANE_WINDOWS_JET_BUILD (its x86-64 sibling on a machine that cannot
run 32-bit code).  Without it the test is skipped, and fails in CI.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "ui", "win32", "testing"))
from wine_harness import IN_CI, SKIPPED, WINE32, WINE64, can_run_32bit, pe_machine  # noqa: E402

PROGRAM = os.path.join("jet", "os", "norvane_lock_check.exe")


def find_program():
    """(program, wine loader) from the build NORVANE_WINDOWS_JET_BUILD names or
    its x86-64 sibling, or a reason why there is none."""
    base = os.environ.get("NORVANE_WINDOWS_JET_BUILD")
    if not base:
        return None, None, "NORVANE_WINDOWS_JET_BUILD is not set (./test.sh sets it)"
    for build in (base, base.rstrip("/") + "-x64"):
        exe = os.path.join(build, PROGRAM)
        machine = pe_machine(exe)
        if machine == "amd64" and os.path.exists(WINE64):
            return exe, WINE64, None
        if machine == "i386" and can_run_32bit():
            return exe, WINE32, None
    return None, None, ("no runnable %s in %s or %s-x64 (this machine runs 32-bit code: %s)"
                        % (PROGRAM, base, base, can_run_32bit()))


class Win32LockTest(unittest.TestCase):
    def test_lock_keeps_its_promises_across_processes(self):
        scratch = tempfile.mkdtemp(prefix="norvane-locks-")
        self.addCleanup(shutil.rmtree, scratch, True)
        env = dict(os.environ, WINEPREFIX=os.path.join(scratch, "prefix"), WINEDEBUG="-all",
                   WINEDLLOVERRIDES="mscoree,mshtml=")
        env.pop("DISPLAY", None)
        self.addCleanup(subprocess.run, ["wineserver", "-k"], env=env, stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL, timeout=60)
        shutil.copy(exe, scratch)
        run = subprocess.run([loader, os.path.join(scratch, "norvane_lock_check.exe")], cwd=scratch, env=env,
                             capture_output=True, text=True, timeout=240)
        print(run.stdout, end="")
        self.assertEqual(run.returncode, 0, "\n".join(
            [line for line in run.stdout.splitlines() if line.startswith("FAILED")] + [run.stderr[-2000:]]))
        self.assertIn("\n0 failed", "\n" + run.stdout)


if __name__ == "__main__":
    exe, loader, reason = find_program()
    if reason:
        print(("FAILED: " if IN_CI else "SKIPPED: ") + reason, flush=True)
        sys.exit(1 if IN_CI else SKIPPED)
    unittest.main(verbosity=2)
