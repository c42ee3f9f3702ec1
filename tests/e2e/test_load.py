#!/usr/bin/env python3
"""Lumenwick under load, end to end: the real program in Xvfb, connected to a
pseudo-terminal whose device side writes a flood of mixed text, escape sequences,
graphics commands and random bytes as fast as the terminal takes them.

Afterwards the terminal has to be the same program it was: it answers a cursor position
report within 200 ms once it has worked off its backlog, its memory has not grown past a
few megabytes beyond what it held after the first megabyte, it has not crashed, the X
server saw no error and still answers, and "exit" ends it with status 0. The receive ring
drops bytes while it is full; that is allowed and not counted as a fault.

The amount is LUMENWICK_LOAD_MB megabytes (default 50, the full run):
    LUMENWICK_LOAD_MB=50 LUMENWICK_BIN=build/lumenwick/Lumenwick python3 tests/e2e/test_load.py
tools/test.sh runs it with LUMENWICK_LOAD_MB=10 to stay within the CI budget.
"""

import os
import random
import select
import signal
import statistics
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import procstat  # noqa: E402
from harness import OFFLINE_CAPTION, Device, Lumenwick  # noqa: E402

MB = 1 << 20
LOAD_MB = max(2, int(os.environ.get("LUMENWICK_LOAD_MB", "50")))
# Bounded caches (the glyph cells) may still fill after the first megabyte; anything
# that grows with the amount received would pass this within a few megabytes.
GROWTH_LIMIT_KB = 6 * 1024
ANSWER_LIMIT = 0.200


def mixed_blocks(seed, count=48, size=64 * 1024):
    """Blocks of device output: text lines, colour and attribute changes, cursor moves,
    erasing, insert and delete, scrolling regions, graphics commands of every kind, and
    stretches of random bytes."""
    rng = random.Random(seed)
    words = [b"lorem", b"ipsum", b"sensor", b"0x3FA2", b"temp=21.5C", b"OK", b"ERR", b"-->", b"[42]"]

    def text():
        line = b" ".join(rng.choice(words) for _ in range(rng.randint(1, 14)))
        return line[:80] + rng.choice([b"\r\n", b"\r\n", b"\n", b"\r", b""])

    def sgr():
        codes = rng.sample([0, 1, 2, 4, 7, 39, 49] + list(range(30, 38)) + list(range(40, 48)), rng.randint(1, 3))
        return b"\x1b[" + b";".join(b"%d" % c for c in codes) + b"m"

    def cursor():
        r, c = rng.randint(1, 24), rng.randint(1, 80)
        return rng.choice([
            b"\x1b[%d;%dH" % (r, c), b"\x1b[%dA" % rng.randint(0, 30), b"\x1b[%dB" % rng.randint(0, 30),
            b"\x1b[%dC" % rng.randint(0, 90), b"\x1b[%dD" % rng.randint(0, 90), b"\x1b[K", b"\x1b[1K",
            b"\x1b[2K", b"\x1b[J", b"\x1b[1J", b"\x1b[2J", b"\x1b[%dL" % rng.randint(1, 5),
            b"\x1b[%dM" % rng.randint(1, 5), b"\x1b[%d@" % rng.randint(1, 9), b"\x1b[%dP" % rng.randint(1, 9),
            b"\x1b[%dX" % rng.randint(1, 20), b"\x1b[%d;%dr" % (rng.randint(1, 12), rng.randint(13, 24)),
            b"\x1b[r", b"\x1b7", b"\x1b8", b"\x1bD", b"\x1bE", b"\x1bM", b"\x1b[4h", b"\x1b[4l",
            b"\x1b[?25l", b"\x1b[?25h", b"\t", b"\x08", b"\x07",
        ])

    def graphics():
        x, y = rng.randint(-50, 850), rng.randint(-50, 500)
        x2, y2 = rng.randint(-50, 850), rng.randint(-50, 500)
        command = rng.choice([
            b"INK %d,%d,%d,%d" % (rng.randint(0, 255), rng.randint(0, 255), rng.randint(0, 255), rng.randint(1, 4)),
            b"LINE %d,%d,%d,%d" % (x, y, x2, y2), b"L %d %d %d %d" % (x, y, x2, y2),
            b"PLOT %d,%d" % (x, y), b"MOVETO %d,%d" % (x, y), b"DRAWTO %d,%d" % (x2, y2),
            b"ARC %d,%d,%d,%d,%d,%d" % (x, y, x + rng.randint(1, 200), y + rng.randint(1, 200),
                                         rng.randint(-400, 400), rng.randint(-400, 400)),
            b"FILL %d,%d" % (x, y), b"CLEAR %d,%d,%d,%d" % (x, y, x2, y2),
            b"SCROLL %d,%d,%d,%d,%d,%d" % (x, y, x2, y2, rng.randint(-30, 30), rng.randint(-30, 30)),
            b"?", b"NOSUCH 1,2",
        ])
        return b"\x10" + command + b"\r" + rng.choice([b"", b"\n"])

    blocks = []
    for _ in range(count):
        out = bytearray()
        while len(out) < size:
            pick = rng.random()
            if pick < 0.40:
                out += text()
            elif pick < 0.55:
                out += sgr() + text()
            elif pick < 0.70:
                out += cursor()
            elif pick < 0.85:
                out += graphics()
            else:
                out += rng.randbytes(rng.randint(16, 512))
        blocks.append(bytes(out))
    return blocks


class Flood:
    """Writes blocks to the device side as fast as the pseudo-terminal takes them and
    reads back whatever the terminal answers (ACK, position and size reports), so that
    its writes never wait on us."""

    def __init__(self, device, blocks, seed):
        self.device = device
        self.blocks = blocks
        self.rng = random.Random(seed)
        self.sent = 0
        self.answers = 0

    def send(self, amount, stall_limit=30.0):
        end = self.sent + amount
        master = self.device.master
        pending = memoryview(b"")
        last_progress = time.monotonic()
        while self.sent < end:
            if not pending:
                pending = memoryview(self.blocks[self.rng.randrange(len(self.blocks))])[: end - self.sent]
            readable, writable, _ = select.select([master], [master], [], 1.0)
            if readable:
                self.answers += len(procstat.drain_answers(master))
            if writable:
                try:
                    n = os.write(master, pending)
                except BlockingIOError:
                    continue
                pending = pending[n:]
                self.sent += n
                last_progress = time.monotonic()
            elif time.monotonic() - last_progress > stall_limit:
                raise TimeoutError("the terminal took nothing for %d s" % stall_limit)


desktop = None


def setUpModule():
    global desktop
    desktop = harness.module_desktop()


tearDownModule = harness.stop_module_desktop


class Load(unittest.TestCase):
    def setUp(self):
        self.term = Lumenwick(desktop, env={"ALSA_CONFIG_PATH": harness.SILENT_ALSA})
        self.device = Device()

    def tearDown(self):
        self.term.kill()
        self.device.close()

    def test_flood_of_mixed_bytes(self):
        term, device = self.term, self.device
        pid = term.proc.pid
        port = device.path + ":460800"
        term.connect(port)
        term.wait_title(port + "   " + OFFLINE_CAPTION)

        flood = Flood(device, mixed_blocks(seed=1), seed=2)
        flood.send(MB)
        procstat.wait_caught_up(device, 60)
        rss_first = procstat.memory_kb(pid)

        cpu = procstat.CpuMeter(pid)
        flood.send(LOAD_MB * MB - MB)
        sending = time.monotonic() - cpu.wall0
        catch_up = procstat.wait_caught_up(device, 120)
        cpu.stop()
        rss_last = procstat.memory_kb(pid)
        rss_peak = procstat.memory_kb(pid, "VmHWM")

        answers = [procstat.cursor_probe(device, row, 10 + row, 2.0) for row in (3, 7, 11, 15, 19)]
        print("load: %d bytes sent in %.1f s (%.1f MB/s), caught up %.1f s later; %d bytes answered" %
              (flood.sent, sending, (flood.sent - MB) / MB / sending, catch_up, flood.answers), flush=True)
        print("load: VmRSS %d kB after the first MB, %d kB at the end (%+d kB), peak %d kB" %
              (rss_first, rss_last, rss_last - rss_first, rss_peak), flush=True)
        print("load: CPU %.1f s over %.1f s (%.0f %% of a core)" % (cpu.cpu, cpu.wall, cpu.percent), flush=True)
        print("load: cursor position answered in %s" %
              ", ".join("none" if a is None else "%.0f ms" % (a * 1000) for a in answers), flush=True)

        self.assertTrue(term.running(), "the terminal died: " + term.stderr()[-2000:])
        self.assertNotIn(None, answers, "a cursor position query went unanswered")
        # One slow answer may be the machine (other builds share it); most are not.
        self.assertLess(statistics.median(answers), ANSWER_LIMIT)
        self.assertLess(rss_last - rss_first, GROWTH_LIMIT_KB, "memory grew with the amount received")

        self.assertEqual(procstat.x_errors(term.stderr()), [])
        self.assertEqual(term.thread_warnings(), [])
        self.assertEqual(desktop.run("xdpyinfo", "-display", desktop.display).count("screen #0"), 1,
                         "the X server does not answer")

        # Whatever modes the random bytes left, the user can still take the window back.
        term.choose("DISCONNECT")
        term.wait_title(OFFLINE_CAPTION)
        self.assertEqual(term.exit(), 0, term.stderr()[-2000:])


def main():
    return harness.run_unittests("load", ["xdpyinfo"])


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
