#!/usr/bin/env python3
"""The bench's everyday switches as a new user finds them: a fast console rate typed at the
CONNECT prompt, and the "port settings" entries of the context menu (line ends both ways,
local echo, the modem lines), each acting on the real line; the "traffic view" window
showing the line's bytes as they pass. Everything off is the terminal as it always was."""

import os
import signal
import sys
import termios

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import wait_until  # noqa: E402


def setUpModule():
    harness.module_desktop()


def tearDownModule():
    harness.stop_module_desktop()


class Switches(harness.TerminalCase):
    def connect(self, rate=115200):
        self.term.connect("%s:%d" % (self.device.path, rate))
        self.term.wait_title("%s:%d   %s" % (self.device.path, rate, harness.OFFLINE_CAPTION))

    def test_fast_console_rates_open(self):
        for rate, code in ((1500000, termios.B1500000), (921600, termios.B921600)):
            if self.term.title() != harness.OFFLINE_CAPTION:
                self.term.choose("DISCONNECT")
                self.term.wait_title(harness.OFFLINE_CAPTION)
            self.connect(rate)
            attributes = termios.tcgetattr(self.device.slave)
            self.assertEqual((attributes[4], attributes[5]), (code, code), rate)

    def test_line_ends_and_local_echo(self):
        self.connect()
        # Off: Enter sends CR, a bare LF steps down without returning, nothing is echoed.
        self.device.take()
        self.term.key("Return")
        self.assertEqual(self.device.read(at_least=1), b"\r")
        self.device.send(b"\x1b[2J\x1b[Hstair\nstep\r\n")
        self.term.wait_screen_text("     step")

        self.term.choose("port settings", "LF starts a new line")
        self.term.choose("port settings", "Enter sends CR LF")
        self.term.choose("port settings", "local echo")
        self.device.send(b"\x1b[2J\x1b[Hline one\nline two\n> ")
        self.device.sync()
        self.device.take()
        self.term.type("help")
        self.term.key("Return")
        self.assertEqual(self.device.read(at_least=6), b"help\r\n")
        text = self.term.wait_screen_text("> help")
        self.assertEqual(text.split("\n")[:3], ["line one", "line two", "> help"])

    def test_traffic_view_shows_the_exchange(self):
        self.connect()
        self.term.choose("traffic view")
        view = wait_until(lambda: (self.term.windows("Lumenwick traffic") or [None])[0], harness.PATIENCE,
                          "the traffic view")
        self.device.send(b"\x1b[2J\x1b[H\x1b[6n")
        self.assertEqual(self.device.read(at_least=6), b"\x1b[1;1R")
        self.device.send(bytes([0, 1, 2, 0xFF]) + b"\x10L 1,2,3,4\r")
        self.device.sync()
        # Its lines, saved as text (Ctrl+S in the view), are what the line carried, in order.
        saved = os.path.join(self.term.config_dir, "traffic.txt")
        self.term.activate(view)
        self.term.key("ctrl+s", window=view)
        self.term.answer_file_dialog(saved)
        lines = wait_until(lambda: os.path.exists(saved) and open(saved).read().splitlines(), harness.PATIENCE,
                           "the saved traffic")
        kinds = [(line[13:15], line[17:65].split()) for line in lines]
        received = [b for kind, hexes in kinds if kind == "RX" for b in hexes]
        sent = [b for kind, hexes in kinds if kind == "TX" for b in hexes]
        # The cursor report's answer, then the answer to the status request of sync().
        self.assertEqual(bytes.fromhex("".join(sent)), b"\x1b[1;1R\x1b[0n")
        self.assertTrue(bytes.fromhex("".join(received)).endswith(
            b"\x1b[6n" + bytes([0, 1, 2, 0xFF]) + b"\x10L 1,2,3,4\r\x1b[5n"), lines)
        self.assertLess(next(i for i, k in enumerate(kinds) if k[0] == "TX"),
                        max(i for i, k in enumerate(kinds) if k[0] == "RX"))


def main():
    return harness.run_unittests("switches")


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
