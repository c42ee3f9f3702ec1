#!/usr/bin/env python3
"""Lumenwick at rest, end to end: connected to a device that sends nothing, its window
open and active, the program's CPU use over LUMENWICK_IDLE_SECONDS (default 20, at most 25) is
printed and held to a limit.

At rest the terminal still has work its design gives it: the status tick every 15 ms
(which reads the device), the pump every 45 ms, paste every 300 ms, the presence check
every 500 ms, the bell thread's poll every 100 ms, and the two labels that show the
time since the last byte each way repaint ten times a second. On a virtual machine
waking up and repainting that often is already about a per cent of a core, so a
yardstick runs beside the terminal over the same seconds: idle/reference.cpp, a Qt
program that does exactly those wake-ups, reads and repaints and nothing else. The goal
is 0.5 % of a core in absolute terms; the limit (LUMENWICK_IDLE_MARGIN, default 0.5 %)
is on what the terminal uses beyond the yardstick, which catches a regression such as
an X round trip or a repaint at every tick.
"""

import os
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import procstat  # noqa: E402
from harness import OFFLINE_CAPTION  # noqa: E402

SECONDS = min(25.0, max(5.0, float(os.environ.get("LUMENWICK_IDLE_SECONDS", "20"))))
GOAL_PERCENT = 0.5
MARGIN_PERCENT = float(os.environ.get("LUMENWICK_IDLE_MARGIN", "0.5"))


def reference_binary():
    if os.environ.get("IDLE_REFERENCE"):
        return os.environ["IDLE_REFERENCE"]
    return os.path.join(os.path.dirname(os.path.dirname(harness.lumenwick_binary())), "tests", "idle_reference")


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
        reference = subprocess.Popen([reference_binary()], env=dict(desktop.env), stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        try:
            harness.wait_until(lambda: desktop.xdotool("search", "--onlyvisible", "--name", "^idle reference$").strip(),
                              10, "the yardstick's window")
            term.activate()
            # Away from the screen area and the labels: nothing under the pointer changes.
            x, y, width, height = term.geometry()
            desktop.move_pointer(x + width + 50, y + height + 50)
            time.sleep(2)  # the repaints after connecting are not part of the rest
            # A second round only when the first is over the limit: a busy moment on a shared
            # machine can fall on one of the two processes. Both rounds end well within the
            # first minute, while the time labels still show tenths.
            excess = []
            for _ in range(2):
                meters = [procstat.CpuMeter(p.pid) for p in (term.proc, reference)]
                time.sleep(SECONDS)
                for m in meters:
                    m.stop()
                own, base = meters[0].percent, meters[1].percent
                print("idle: Lumenwick %.3f s of CPU in %.1f s: %.2f %% of one core (goal %.1f %%)"
                      % (meters[0].cpu, meters[0].wall, own, GOAL_PERCENT), flush=True)
                print("idle: the yardstick (the same wake-ups, reads and label repaints, nothing else): %.2f %%; "
                      "the terminal beyond it: %+.2f %% (limit %.1f %%)" % (base, own - base, MARGIN_PERCENT),
                      flush=True)
                excess.append(own - base)
                if excess[-1] <= MARGIN_PERCENT:
                    break
            self.assertIsNone(reference.poll(), "the yardstick ended early")
        finally:
            reference.kill()
            reference.wait()
        self.assertEqual(term.active_window(), term.window, "the window lost the keyboard meanwhile")
        self.assertLessEqual(min(excess), MARGIN_PERCENT)
        self.assertEqual(term.exit(), 0, term.stderr()[-2000:])


def main():
    return harness.run_unittests("idle")


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
