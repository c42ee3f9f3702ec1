#!/usr/bin/env python3
"""The simulated board ends quietly and removes its link, whatever signals arrive.

A user ends tools/run.sh with Ctrl+C: the board gets SIGINT from the terminal and, a
moment later, SIGTERM from the script that started it; people also press Ctrl+C twice.
Each case starts the real board on a real pseudo-terminal and sends signals while it
waits for the terminal, while it is still starting and while it is shutting down.

To hold the board inside start-up or shutdown for as long as the test needs, its
--log file is a FIFO: opening it waits for a reader, and writing to it waits while
the pipe is full.
"""

import errno
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import harness  # noqa: E402
SIM = os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools", "simdevice.py")

INT, TERM, HUP = signal.SIGINT, signal.SIGTERM, signal.SIGHUP


def wait_for(predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > deadline:
            raise TimeoutError("timed out waiting for " + what)
        time.sleep(0.02)


# System call numbers, for telling where the board waits.
SYSCALLS = {"x86_64": {"openat": 257, "write": 1}, "aarch64": {"openat": 56, "write": 64}}


def blocked_in(pid, name=None):
    """True when the process sleeps inside the system call `name` (any, when None)."""
    number = SYSCALLS.get(os.uname().machine, SYSCALLS["x86_64"])[name] if name else None
    try:
        with open("/proc/%d/stat" % pid) as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
        with open("/proc/%d/syscall" % pid) as f:
            call = f.read().split()[0]
    except (OSError, IndexError):
        return False
    return state == "S" and (number is None or call == str(number))


class BoardEnds(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="lumenwick-sim-test-")
        self.link = os.path.join(self.dir, "lumenwick-sim")
        self.proc = None

    def tearDown(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)

    def start(self, log=None):
        args = [sys.executable, SIM, "--link", self.link] + (["--log", log] if log else [])
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def started(self):
        """Reads the two lines the board prints once its link is there."""
        self.assertEqual(self.proc.stdout.readline().strip(), self.link)
        self.assertIn("connect with", self.proc.stdout.readline())
        self.assertTrue(os.path.islink(self.link))

    def signal(self, *signals):
        for s in signals:
            self.proc.send_signal(s)

    def assert_ended_quietly(self, what, statuses=(0,)):
        try:
            out, err = self.proc.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            self.fail("%s: the board is still running 10 s later" % what)
        self.assertEqual(err, "", "%s: the board wrote to stderr" % what)
        self.assertNotIn("Traceback", out, what)
        self.assertIn(self.proc.returncode, statuses, what)
        self.assertFalse(os.path.lexists(self.link), "%s: the link was left behind" % what)

    def test_signals_while_waiting_for_the_terminal(self):
        cases = [
            ("Ctrl+C", [INT]),
            ("SIGTERM", [TERM]),
            ("SIGHUP (its terminal closed)", [HUP]),
            ("Ctrl+C, then the script's SIGTERM", [INT, TERM]),
            ("Ctrl+C five times", [INT] * 5),
            ("SIGTERM, Ctrl+C, SIGTERM, Ctrl+C", [TERM, INT, TERM, INT]),
        ]
        for name, signals in cases:
            with self.subTest(name):
                self.start()
                self.started()
                # Only the wait for the terminal's bytes sleeps now.
                wait_for(lambda: blocked_in(self.proc.pid), 10, "the board to wait")
                self.signal(*signals)
                self.assert_ended_quietly(name)

    def test_signals_during_start_up(self):
        # The board opens its log before it makes the pseudo-terminal and the link; with
        # no reader on the FIFO it waits there.
        cases = [("Ctrl+C", [INT]), ("Ctrl+C, then SIGTERM", [INT, TERM]), ("SIGTERM twice", [TERM, TERM])]
        for n, (name, signals) in enumerate(cases):
            with self.subTest(name):
                fifo = os.path.join(self.dir, "start%d.fifo" % n)
                os.mkfifo(fifo)
                self.start(log=fifo)
                wait_for(lambda: blocked_in(self.proc.pid, "openat"), 10, "the board to open its log")
                self.signal(*signals)
                self.assert_ended_quietly(name)

    def test_signals_during_shutdown(self):
        # The board removes its link, then writes "stopped" to its log. The pipe behind
        # the log is full, so that write waits, and more signals arrive meanwhile.
        cases = [("Ctrl+C, then SIGTERM", [INT], [TERM]),
                 ("Ctrl+C, then Ctrl+C three times", [INT], [INT, INT, INT]),
                 ("SIGTERM, then Ctrl+C and SIGHUP", [TERM], [INT, HUP])]
        for n, (name, first, later) in enumerate(cases):
            with self.subTest(name):
                fifo = os.path.join(self.dir, "stop%d.fifo" % n)
                os.mkfifo(fifo)
                pipe = os.open(fifo, os.O_RDWR | os.O_NONBLOCK)  # the reader, and the filler
                try:
                    self.start(log=fifo)
                    self.started()
                    wait_for(lambda: b"ready" in self.drain(pipe), 10, "the board's ready line")
                    filled = 0
                    try:
                        while True:
                            filled += os.write(pipe, b"x" * 4096)
                    except BlockingIOError:
                        pass
                    self.signal(*first)
                    wait_for(lambda: not os.path.lexists(self.link), 10, "the board to remove its link")
                    wait_for(lambda: blocked_in(self.proc.pid, "write"), 10, "the board to wait on its full log")
                    self.signal(*later)
                    time.sleep(0.3)  # nothing is to happen: time in which a board ending early would end
                    self.assertIsNone(self.proc.poll(), "%s: the board ended before its log was read" % name)
                    while self.proc.poll() is None and filled:
                        self.drain(pipe)
                        time.sleep(0.02)
                    self.assert_ended_quietly(name)
                finally:
                    os.close(pipe)

    def drain(self, fd):
        data = b""
        while select.select([fd], [], [], 0)[0]:
            try:
                chunk = os.read(fd, 65536)
            except OSError as e:
                if e.errno == errno.EAGAIN:
                    break
                raise
            if not chunk:
                break
            data += chunk
        return data


def main():
    return harness.run_unittests("simulated board", needs_program=False)


if __name__ == "__main__":
    sys.exit(main())
