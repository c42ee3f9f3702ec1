#!/usr/bin/env python3
"""Lumenwick at full line rate, end to end, beside xterm.

The device side paces a stream at 460800 baud (46080 bytes a second): 80-column text
lines with colour changes inside them and a graphics command every few lines. The same
bytes go, at the same moments, to a second pseudo-terminal that `xterm -e cat` shows.

Lumenwick must drop no byte. Every eighth line ends in a cursor position query; each
answer comes back in order, so the answers tell how far behind the screen ran. All of
them arriving, none later than a second, means no more than one second of the line
(46 kB, less than the 64 kB receive ring) ever waited: the ring never filled. The screen
read at the end through the copy view must hold exactly the last 24 lines sent. The CPU
use of Lumenwick and of xterm over the stream is printed side by side.

LUMENWICK_LINERATE_SECONDS sets the length (default 30; tools/test.sh uses 10):
    LUMENWICK_LINERATE_SECONDS=30 python3 tests/e2e/test_linerate.py
"""

import os
import random
import select
import signal
import statistics
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import procstat  # noqa: E402
from harness import OFFLINE_CAPTION, Device, Lumenwick, wait_until  # noqa: E402

BAUD = 460800
RATE = BAUD // 10  # 8 data bits, no parity, one start and one stop bit
SECONDS = max(3.0, float(os.environ.get("LUMENWICK_LINERATE_SECONDS", "30")))
PROBE_EVERY = 8
LATENCY_LIMIT = 1.0  # 46 kB of line: well inside the 65535 bytes the ring holds
PRINTABLE = bytes(range(0x21, 0x7F))


def make_stream(seconds, seed=7):
    """The stream and the text lines in it. Each line is exactly 80 characters, begins
    with its number and ends in a printable character (the copy view drops trailing
    blanks); colour changes sit between its words. Every fifth line is preceded by a
    graphics command, and every PROBE_EVERY-th line is followed by a cursor position
    query (ESC [ 6 n). The last line has no line end, so the screen shows exactly the
    last 24 lines."""
    rng = random.Random(seed)
    total = int(seconds * RATE)
    out = bytearray()
    lines = []
    probes = []  # offset of the byte that completes each query
    n = 0
    while len(out) < total:
        if n % 5 == 0:
            x, y = rng.randrange(800), rng.randrange(456)
            out += b"\x10%s\r" % rng.choice([
                b"LINE %d,%d,%d,%d" % (x, y, rng.randrange(800), rng.randrange(456)),
                b"INK %d,%d,%d,1" % (rng.randrange(256), rng.randrange(256), rng.randrange(256)),
                b"PLOT %d,%d" % (x, y),
                b"ARC %d,%d,%d,%d,0,0" % (x, y, x + 40, y + 30),
            ])
        text = bytearray(b"%07d" % n)
        while len(text) < 79:
            text += b" " + bytes(rng.choice(PRINTABLE) for _ in range(rng.randint(1, 9)))
        text = bytes(text[:79]) + bytes([rng.choice(PRINTABLE)])
        lines.append(text.decode("ascii"))
        words = text.split(b" ")
        coloured = bytearray()
        for i, word in enumerate(words):
            if i:
                coloured += b" "
            if rng.random() < 0.3:
                coloured += b"\x1b[%d;%dm" % (rng.choice([0, 1, 4, 7]), rng.randint(30, 37))
            coloured += word
        out += coloured + b"\x1b[0m"
        n += 1
        if n % PROBE_EVERY == 0:
            out += b"\x1b[6n"
            probes.append(len(out))
        out += b"\r\n"
    out = out.rstrip(b"\r\n")
    probes = [p for p in probes if p <= len(out)]
    return bytes(out), lines, probes


def pace(masters, stream, probes, lumenwick_master):
    """Writes the stream to every master at the line rate. Returns the latency of each
    answer to a query on Lumenwick's line (answers come in the order of the queries)."""
    start = time.monotonic()
    sent = [0] * len(masters)
    probe_times = []
    answers = bytearray()
    answer_times = []
    next_probe = 0
    while min(sent) < len(stream) or len(answer_times) < len(probes):
        now = time.monotonic()
        due = min(len(stream), int((now - start) * RATE))
        for i, master in enumerate(masters):
            if sent[i] < due:
                try:
                    sent[i] += os.write(master, stream[sent[i]:due])
                except BlockingIOError:
                    pass
        while next_probe < len(probes) and sent[masters.index(lumenwick_master)] >= probes[next_probe]:
            probe_times.append(now)
            next_probe += 1
        # Everything else the terminals send back is read and thrown away.
        readable, _, _ = select.select(masters, [], [], 0.005)
        for master in readable:
            got = procstat.drain_answers(master)
            if master == lumenwick_master:
                answers += got
                while True:
                    end = answers.find(b"R")
                    if end < 0:
                        break
                    del answers[: end + 1]
                    answer_times.append(time.monotonic())
        if min(sent) >= len(stream) and time.monotonic() - start > len(stream) / RATE + 10:
            break  # the stream is out; answers that have not come in 10 s will not
    latencies = [a - p for a, p in zip(answer_times, probe_times)]
    return time.monotonic() - start, latencies


desktop = None


def setUpModule():
    global desktop
    desktop = harness.module_desktop()


tearDownModule = harness.stop_module_desktop


class LineRate(unittest.TestCase):
    def setUp(self):
        self.term = Lumenwick(desktop, env={"ALSA_CONFIG_PATH": harness.SILENT_ALSA})
        self.device = Device()
        self.xterm_device = Device()
        self.xterm = None

    def tearDown(self):
        self.term.kill()
        if self.xterm and self.xterm.poll() is None:
            self.xterm.terminate()
            self.xterm.wait(5)
        self.device.close()
        self.xterm_device.close()

    def start_xterm(self):
        # The input side of xterm's own terminal is never read: no echo of the answers.
        self.xterm = subprocess.Popen(
            ["xterm", "-geometry", "80x24", "-title", "xterm-linerate", "-e", "sh", "-c",
             "stty raw -echo; exec cat " + self.xterm_device.path],
            env=desktop.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: desktop.xdotool("search", "--pid", self.xterm.pid, "--name", "xterm-linerate").strip(),
                   harness.PATIENCE, "the xterm window")
        # cat has the line open once the shell has run stty and exec'd it.
        wait_until(lambda: any(os.path.basename(os.readlink("/proc/%s/exe" % c)) == "cat"
                               for c in self.children(self.xterm.pid)), harness.PATIENCE, "cat under xterm")

    @staticmethod
    def children(pid):
        try:
            with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
                return [int(c) for c in f.read().split()]
        except OSError:
            return []

    def test_stream_at_460800_baud(self):
        term = self.term
        port = self.device.path + ":%d" % BAUD
        term.connect(port)
        term.wait_title(port + "   " + OFFLINE_CAPTION)
        self.start_xterm()
        cat = self.children(self.xterm.pid)[0]
        term.activate()

        stream, lines, probes = make_stream(SECONDS)
        meters = [procstat.CpuMeter(p) for p in (term.proc.pid, self.xterm.pid, cat)]
        took, latencies = pace([self.device.master, self.xterm_device.master], stream, probes,
                               self.device.master)
        for m in meters:
            m.stop()
        lumenwick, xterm, cat_cpu = meters
        print("linerate: %d bytes (%d lines) at %d baud in %.1f s" % (len(stream), len(lines), BAUD, took),
              flush=True)
        print("linerate: CPU  Lumenwick %5.1f %%  |  xterm %5.1f %%  (its cat %.1f %%)  of one core" %
              (lumenwick.percent, xterm.percent, cat_cpu.percent), flush=True)
        if latencies:
            print("linerate: %d of %d queries answered, latency median %.0f ms, max %.0f ms" %
                  (len(latencies), len(probes), 1000 * statistics.median(latencies), 1000 * max(latencies)),
                  flush=True)

        self.assertEqual(len(latencies), len(probes), "queries lost: bytes were dropped")
        self.assertLess(max(latencies), LATENCY_LIMIT, "the screen fell more than a second behind the line")
        screen = term.wait_screen_text(lines[-1], timeout=10).split("\n")
        self.assertEqual(screen, lines[-24:])
        self.assertTrue(term.running())
        self.assertEqual(procstat.x_errors(term.stderr()), [])
        term.choose("DISCONNECT")
        term.wait_title(OFFLINE_CAPTION)
        self.assertEqual(term.exit(), 0, term.stderr()[-2000:])


def main():
    return harness.run_unittests("line-rate", ["xterm"])


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
