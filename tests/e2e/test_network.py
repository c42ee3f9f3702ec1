#!/usr/bin/env python3
"""A board in the lab, end to end: the real Lumenwick in Xvfb reaching a pseudo-terminal
served by a real ser2net on this machine's loopback address, over RFC 2217 and raw TCP.

CONNECT through the prompt with a network entry, the rate set at the far port, text both
ways, a cursor report answered, the server restarted (one box, which closes by itself
once the port is back), the entry remembered across a restart of the program, a refused
connection's box.
"""

import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import termios
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import OFFLINE_CAPTION, Lumenwick, wait_until  # noqa: E402

NETWORK_RECONNECTS = "Lumenwick reconnects when the server answers again."


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listening(port):
    """Whether something listens on 127.0.0.1:port, read from the kernel's table (a probe
    connection would keep ser2net's port busy for a moment)."""
    wanted = "0100007F:%04X" % port
    with open("/proc/net/tcp") as table:
        return any(line.split()[1] == wanted and line.split()[3] == "0A" for line in list(table)[1:])


class Ser2net:
    """ser2net serving one device over RFC 2217 and as raw TCP, on ports of its own."""

    def __init__(self, device_path, workdir):
        self.rfc2217 = free_port()
        self.tcp = free_port()
        self.config = os.path.join(workdir, "ser2net.yaml")
        with open(self.config, "w") as f:
            f.write("%YAML 1.1\n---\n")
            for name, accepter in (("rfc2217", "telnet(rfc2217),tcp,127.0.0.1,%d" % self.rfc2217),
                                   ("raw", "tcp,127.0.0.1,%d" % self.tcp)):
                f.write("connection: &%s\n  accepter: %s\n  connector: serialdev,%s,9600n81,local\n"
                        "  options:\n    kickolduser: true\n" % (name, accepter, device_path))
        self.proc = None

    def start(self):
        self.proc = subprocess.Popen(["ser2net", "-n", "-d", "-c", self.config],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: listening(self.rfc2217) and listening(self.tcp), 10, "ser2net listening")

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(5)
        self.proc = None


desktop = None


def setUpModule():
    global desktop
    desktop = harness.module_desktop()


tearDownModule = harness.stop_module_desktop


class NetworkPort(harness.TerminalCase):
    def setUp(self):
        super().setUp()
        self.server = Ser2net(self.device.path, self.term.workdir)
        self.server.start()

    def tearDown(self):
        self.server.stop()
        super().tearDown()

    def caption(self, entry):
        return entry + "   " + OFFLINE_CAPTION

    def other_windows(self):
        return [w for w in self.term.windows() if w != self.term.window]

    def test_a_board_behind_ser2net_is_reached_and_followed(self):
        port = "rfc2217://127.0.0.1:%d" % self.server.rfc2217
        self.term.connect(" " + port + " : 115200 ")
        self.term.wait_title(self.caption(port + ":115200"))
        # The rate reached the far port, as a local device's would.
        wait_until(lambda: termios.tcgetattr(self.device.slave)[5] == termios.B115200, 5, "the rate at the port")

        self.device.send(b"U-Boot 2024.01\r\n=> ")
        self.term.wait_screen_text("=>")
        self.device.take()
        self.device.send(b"\x1b[6n")
        self.assertEqual(self.device.expect(re.compile(rb"\x1b\[(\d+);(\d+)R")).group(0), b"\x1b[2;4R")
        self.device.take()
        self.term.type("printenv")
        self.term.key("Return")
        self.device.expect(b"printenv\r")

        # The server restarted: one box that says what happened, the waiting in the caption,
        # and once the server is back the port is connected again and the box closes.
        self.server.stop()
        text = self.term.read_message(close=False)
        self.assertTrue(text.startswith("\n      Connection lost: " + port), text)
        self.assertIn(NETWORK_RECONNECTS, text)
        self.term.wait_title(harness.waiting_caption(port))
        time.sleep(1.5)  # a few tries against a closed port
        self.assertEqual(len(self.other_windows()), 1, "one box, however many tries")
        self.server.start()
        self.term.wait_title(self.caption(port + ":115200"), timeout=10)
        wait_until(lambda: not self.other_windows(), 5, "the box to close by itself")
        self.device.send(b"\r\nback again")
        self.term.wait_screen_text("back again")

        # The entry is kept across runs, beside a settings file of the usual form.
        self.assertEqual(self.term.exit(), 0, self.term.stderr())
        with open(os.path.join(self.term.config_dir, "Lumenwick.cfg")) as f:
            lines = f.read().split("\n")
        self.assertEqual(lines[:3], ["v3", port, "115200"])
        self.assertEqual(len(lines), 11)  # ten lines, each ended
        again = Lumenwick(desktop, config="\n".join(lines))
        try:
            self.assertEqual(again.connect_prompt(None), port + ":115200")
        finally:
            again.kill()

    def test_raw_tcp_and_a_refused_port(self):
        port = "tcp://127.0.0.1:%d" % self.server.tcp
        self.term.connect(port)
        self.term.wait_title(self.caption(port))  # no rate: it is the server's
        self.device.send(b"raw bytes \xb0\xb1\xb2")
        self.term.wait_screen_text("raw bytes")
        self.term.type("x")
        self.device.expect(b"x")
        self.term.choose("DISCONNECT")
        self.term.wait_title(OFFLINE_CAPTION)

        closed = free_port()
        self.term.connect("tcp://127.0.0.1:%d" % closed)
        text = self.term.read_message()
        self.assertEqual(text, "\n      Cannot connect to tcp://127.0.0.1:%d      \n\n      %s      \n"
                         % (closed, os.strerror(111)))
        self.assertEqual(self.term.title(), OFFLINE_CAPTION)
        # The prompt offers the port that worked.
        self.assertEqual(self.term.connect_prompt(None), port)
        self.assertEqual(self.term.exit(), 0, self.term.stderr())


def main():
    if shutil.which("ser2net") is None:
        print("SKIPPED: the network end-to-end tests need ser2net", flush=True)
        return 0
    return harness.run_unittests("network")


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
