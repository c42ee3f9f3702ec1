#!/usr/bin/env python3
"""A board that resets, followed by the real Lumenwick: the device goes away and comes
back, and the terminal reopens it by itself.

The board is a pseudo-terminal behind a symbolic link of the user's own (a stable name,
as under /dev/serial/by-id): unplugging closes the pseudo-terminal and removes the link,
plugging in makes a new pseudo-terminal and the link again. The board's side runs in
packet mode, so it hears the flush the terminal makes when it opens the line: that is the
moment the terminal reconnected, and the board greets it then, as a board prints its
banner after a reset.
"""

import fcntl
import os
import re
import select
import signal
import statistics
import struct
import sys
import termios
import threading
import time
import tty
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import Lumenwick  # noqa: E402

OFFLINE = harness.OFFLINE_CAPTION
RECONNECT_LINE = "Lumenwick reconnects when the device comes back."
TIOCPKT_FLUSH = 0x01 | 0x02

desktop = None


def setUpModule():
    global desktop
    desktop = harness.module_desktop()


tearDownModule = harness.stop_module_desktop


class Board:
    """A board behind a link: plugged in, it is a pseudo-terminal in packet mode; a thread
    reads what the terminal sends, notes when the terminal opens the line, greets it, and
    prints lines of its own while `printing` is set."""

    def __init__(self, link):
        self.link = link
        self.master = self.slave = -1
        self.received = bytearray()
        self.opened = []          # monotonic times at which the terminal opened the line
        self.plugged_at = None
        self.printing = False
        self.lines = 0
        self.lock = threading.Lock()
        self.stop = False
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def plug(self):
        master, slave = os.openpty()
        tty.setraw(slave)
        fcntl.ioctl(master, termios.TIOCPKT, struct.pack("i", 1))
        os.set_blocking(master, False)
        with self.lock:
            self.master, self.slave = master, slave
        tmp = self.link + ".new"
        os.symlink(os.ttyname(slave), tmp)
        self.plugged_at = time.monotonic()
        os.rename(tmp, self.link)

    def unplug(self):
        try:
            os.unlink(self.link)
        except FileNotFoundError:
            pass
        with self.lock:
            for fd in (self.master, self.slave):
                if fd >= 0:
                    os.close(fd)
            self.master = self.slave = -1

    def send(self, data):
        with self.lock:
            if self.master < 0:
                return False
            try:
                os.write(self.master, data)
                return True
            except OSError:
                return False

    def _run(self):
        last_line = 0.0
        while not self.stop:
            with self.lock:
                master = self.master
            if master < 0:
                time.sleep(0.005)
                continue
            ready, _, _ = select.select([master], [], [], 0.005)
            if ready:
                try:
                    data = os.read(master, 4096)
                except OSError:
                    data = b""
                if data and data[0] != 0:
                    if data[0] & TIOCPKT_FLUSH:
                        self.opened.append(time.monotonic())
                        self.send(b"\r\nboard up after reset\r\n")
                elif data:
                    self.received += data[1:]
            if self.printing and time.monotonic() - last_line > 0.005:
                last_line = time.monotonic()
                self.lines += 1
                self.send(b"line %06d of the board's log\r\n" % self.lines)

    def close(self):
        self.stop = True
        self.thread.join(2)
        self.unplug()


def lumenwick_fds(term):
    return len(os.listdir("/proc/%d/fd" % term.proc.pid))


def vm_rss_kib(term):
    with open("/proc/%d/status" % term.proc.pid) as f:
        return int(re.search(r"VmRSS:\s+(\d+)", f.read()).group(1))


class Reconnect(unittest.TestCase):
    def setUp(self):
        self.term = Lumenwick(desktop)
        self.link = os.path.join(self.term.workdir, "board")
        self.board = Board(self.link)
        self.caption = "%s:115200   %s" % (self.link, OFFLINE)

    def tearDown(self):
        self.board.close()
        self.term.kill()

    def connect(self):
        self.board.plug()
        self.term.connect(self.link + ":115200")
        self.term.wait_title(self.caption)
        harness.wait_until(lambda: self.board.opened, harness.PATIENCE, "the terminal to open the line")

    def test_a_board_that_resets_is_back_without_a_hand_on_the_terminal(self):
        self.connect()
        self.board.unplug()
        box = self.term.message_box()
        text = self.term.read_message(close=False)
        self.assertIn(RECONNECT_LINE, text)
        self.term.wait_title(harness.waiting_caption(self.link))
        opened = len(self.board.opened)

        self.board.plug()
        harness.wait_until(lambda: len(self.board.opened) > opened, harness.PATIENCE,
                           "the terminal to open the line again")
        self.term.wait_gone(box)  # the box went by itself
        self.term.wait_title(self.caption)
        self.term.wait_screen_text("board up after reset")
        self.term.activate()
        self.term.type("hello")
        harness.wait_until(lambda: b"hello" in self.board.received, harness.PATIENCE, "the keys to reach the board")
        self.assertEqual(self.term.exit(), 0)

    def test_after_disconnect_the_board_is_left_alone(self):
        self.connect()
        self.term.choose("DISCONNECT")
        self.term.wait_title(OFFLINE)
        self.board.unplug()
        opened = len(self.board.opened)
        self.board.plug()
        time.sleep(1.5)  # nothing is to happen: give it the time it would take
        self.assertEqual(len(self.board.opened), opened, "reconnected after the user's DISCONNECT")
        self.assertEqual(self.term.title(), OFFLINE)
        self.assertEqual(self.term.windows("^Lumenwick$"), [], "no box")
        self.assertEqual(self.term.exit(), 0)

    def test_fifty_resets_with_the_board_printing(self):
        self.connect()
        self.board.printing = True
        harness.wait_until(lambda: "of the board's log" in self.term.screen_text(), harness.PATIENCE,
                           "the board's lines on the screen")
        times = []

        def cycle_once(cycle):
            opened = len(self.board.opened)
            self.board.unplug()
            harness.wait_until(lambda: self.term.title() == harness.waiting_caption(self.link), harness.PATIENCE,
                               "cycle %d: the link to drop" % cycle)
            self.board.plug()
            harness.wait_until(lambda: len(self.board.opened) > opened, harness.PATIENCE,
                               "cycle %d: reconnected" % cycle)
            times.append((self.board.opened[-1] - self.board.plugged_at) * 1000)
            harness.wait_until(lambda: self.term.title() == self.caption, harness.PATIENCE, "cycle %d: online" % cycle)

        # The first reset makes what following a device keeps for good (the device events'
        # descriptor); from then on nothing may grow.
        cycle_once(0)
        fds_before, rss_before = lumenwick_fds(self.term), vm_rss_kib(self.term)
        for cycle in range(1, 51):
            cycle_once(cycle)
        self.board.printing = False
        harness.wait_until(lambda: not self.term.windows("^Lumenwick$"), 10, "every box closed by itself")
        fds_after, rss_after = lumenwick_fds(self.term), vm_rss_kib(self.term)
        print("SOAK 51 cycles (50 measured for descriptors and memory): reconnect after the node appeared, median %.1f ms, worst %.1f ms; "
              "descriptors %d before, %d after; VmRSS %d KiB before, %d KiB after"
              % (statistics.median(times), max(times), fds_before, fds_after, rss_before, rss_after), flush=True)
        self.assertEqual(fds_after, fds_before, "descriptors leaked")
        self.assertLess(rss_after - rss_before, 4096, "memory grew by more than 4 MiB")
        self.term.activate()
        self.term.type("still here")
        harness.wait_until(lambda: b"still here" in self.board.received, harness.PATIENCE, "keys after the last cycle")
        self.assertEqual(self.term.exit(), 0)


def main():
    return harness.run_unittests("reconnect")


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
