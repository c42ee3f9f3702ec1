#!/usr/bin/env python3
"""Lumenwick at rest, end to end: connected to a device that sends nothing, its window
open and active, the program's CPU use over LUMENWICK_IDLE_SECONDS (default 20) is
printed and held to a limit.

Its timers keep ticking at rest (the status line every 15 ms, the pump every 45 ms,
paste every 300 ms, the presence check every 500 ms, the bell thread's poll every
100 ms), and on a virtual machine merely waking up that often is already a good part
of a per cent: idle/wakeups.c, which does nothing but wake on the same schedule, runs
over the same seconds beside the terminal, and the limit applies to what the terminal
uses beyond it. The goal is 0.5 % of a core; on the 2-core virtual machine the project
builds on, the floor alone measures about 0.35 % and the terminal about 1 % beyond it
(the status labels that show the time since the last byte repaint ten times a second),
so the limit (LUMENWICK_IDLE_LIMIT, default 2 %) guards against regressions such as
the X round trip every tick, which cost about 1.3 % more.
"""

import os
import shutil
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import procstat  # noqa: E402
from harness import OFFLINE_CAPTION, Device, Lumenwick  # noqa: E402

SECONDS = max(5.0, float(os.environ.get("LUMENWICK_IDLE_SECONDS", "20")))
GOAL_PERCENT = 0.5
LIMIT_PERCENT = float(os.environ.get("LUMENWICK_IDLE_LIMIT", "2.0"))


def start_floor(workdir):
    """The wake-up-only process, or None where there is no C compiler."""
    cc = shutil.which("cc") or shutil.which("gcc") or shutil.which("clang")
    if not cc:
        return None
    exe = os.path.join(workdir, "wakeups")
    subprocess.run([cc, "-O2", "-pthread", "-o", exe, os.path.join(harness.HERE, "idle", "wakeups.c")],
                   check=True, timeout=60)
    return subprocess.Popen([exe])


desktop = None


def setUpModule():
    global desktop
    desktop = harness.module_desktop()


tearDownModule = harness.stop_module_desktop


class Idle(harness.TerminalCase):
    def test_connected_to_a_silent_device(self):
        term = self.term
        port = self.device.path + ":115200"
        term.connect(port)
        term.wait_title(port + "   " + OFFLINE_CAPTION)
        term.activate()
        # Away from the screen area and the labels: nothing under the pointer changes.
        x, y, width, height = term.geometry()
        desktop.move_pointer(x + width + 50, y + height + 50)
        time.sleep(2)  # the repaints after connecting are not part of the rest

        floor = start_floor(desktop.workdir)
        try:
            time.sleep(0.5)
            meters = [procstat.CpuMeter(p.pid) for p in (term.proc, floor) if p]
            time.sleep(SECONDS)
            for m in meters:
                m.stop()
        finally:
            if floor:
                floor.kill()
                floor.wait()
        meter = meters[0]
        base = meters[1].percent if floor else 0.0
        print("idle: Lumenwick %.3f s of CPU in %.1f s: %.2f %% of one core" % (meter.cpu, meter.wall, meter.percent),
              flush=True)
        if floor:
            print("idle: waking up alone on the same timers: %.2f %%; the terminal's own work: %.2f %% "
                  "(goal %.1f %%, limit %.1f %%)" % (base, meter.percent - base, GOAL_PERCENT, LIMIT_PERCENT),
                  flush=True)
        self.assertEqual(term.active_window(), term.window, "the window lost the keyboard meanwhile")
        self.assertLessEqual(meter.percent - base, LIMIT_PERCENT)
        self.assertEqual(term.exit(), 0, term.stderr()[-2000:])


def main():
    return harness.run_unittests("idle")


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
