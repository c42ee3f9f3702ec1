#!/usr/bin/env python3
"""Lumenwick at rest, end to end: connected to a device that sends nothing, its window
open and active. Nothing ticks for its own sake: what may wake the program is what
changes on the screen by itself. In the first silent minute that is the cursor's blink
and the presence check at each half second, and the two labels that show the time since
the last byte each way, in tenths of a second; the X connection's own thread wakes for
each picture as well. The wake-ups over LUMENWICK_IDLE_SECONDS (default 10) are counted
and held to that; the CPU time is printed beside them.
"""

import os
import signal
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import procstat  # noqa: E402
from harness import OFFLINE_CAPTION  # noqa: E402

SECONDS = min(25.0, max(5.0, float(os.environ.get("LUMENWICK_IDLE_SECONDS", "10"))))
# Two half-second wake-ups and two labels in tenths make 22 a second; the X connection's
# thread may wake as often again. A program on fixed ticks (15, 45, 300 and 500 ms and a
# 100 ms poll) made over a hundred.
MAX_WAKEUPS_PER_SECOND = 50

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
        woken = procstat.wakeups(term.proc.pid)
        meter = procstat.CpuMeter(term.proc.pid)
        time.sleep(SECONDS)  # the rest being measured
        meter.stop()
        rate = (procstat.wakeups(term.proc.pid) - woken) / meter.wall
        print("idle: %.1f wake-ups a second (at most %d); %.3f s of CPU in %.1f s: %.2f %% of one core"
              % (rate, MAX_WAKEUPS_PER_SECOND, meter.cpu, meter.wall, meter.percent), flush=True)
        self.assertEqual(term.active_window(), term.window, "the window lost the keyboard meanwhile")
        self.assertLessEqual(rate, MAX_WAKEUPS_PER_SECOND)
        self.assertEqual(term.exit(), 0, term.stderr()[-2000:])


def main():
    return harness.run_unittests("idle")


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
