#!/usr/bin/env python3
"""The serial link end to end: the real Lumenwick in Xvfb, a pseudo-terminal as the device.

CONNECT through the prompt, the ENQ answer, received text on the screen, the caption,
DISCONNECT, the invalid-rate box, pulling the device out while connected, exit; and a
session with the simulated board of tools/simdevice.py.
"""

import errno
import os
import re
import signal
import subprocess
import sys
import termios
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import OFFLINE_CAPTION, Device, Lumenwick, is_black, is_green, wait_until  # noqa: E402

INVALID_BAUD = ("\r      Invalid baud rate entered      \r\r      Valid speeds are:      \r"
                "      50,  75,  110,  134,  150,  200,  300,  600,      \r"
                "      1200,  1800,  2400,  4800,  9600,  19200,      \r"
                "      38400, 57600, 115200, 230400, 460800      \r"
                "      500000, 576000, 921600, 1000000, 1152000,      \r"
                "      1500000, 2000000, 2500000, 3000000, 3500000, 4000000      \r")
READ_ERROR = "\r      Error reading data from comm port      \r"
WRITE_ERROR = "\r      Error writing data to comm port      \r"
# A box about a device that went ends so while the terminal waits for it to come back.
RECONNECTS = "\r      Lumenwick reconnects when the device comes back.      \r"


def presence_message(path):
    return ("\r      Serial device symlink missing:      \r      " + path +
            "      \r\r      If you are using a USB to serial bridge,      \r"
            "      please check that the USB cable has not      \r      been unplugged.      \r")


def shown(message):
    """A message as the box shows it: every CR a line break."""
    return message.replace("\r", "\n")


def artifact(name):
    """Where screenshots are kept for a person to look at."""
    build = os.environ.get("BUILD_DIR") or os.path.dirname(os.path.dirname(harness.lumenwick_binary()))
    folder = os.environ.get("E2E_ARTIFACTS") or os.path.join(build, "e2e-artifacts")
    os.makedirs(folder, exist_ok=True)
    return os.path.join(folder, name)


desktop = None


def setUpModule():
    global desktop
    desktop = harness.module_desktop()


tearDownModule = harness.stop_module_desktop


class TerminalCase(harness.TerminalCase):
    def caption(self, port):
        return port + "   " + OFFLINE_CAPTION

    def assert_clean_exit(self):
        """Exit through the menu: status 0 and no complaint of Qt about threads or timers."""
        self.assertEqual(self.term.exit(), 0, self.term.stderr())
        self.assertEqual(self.term.thread_warnings(), [])

    def assert_no_box(self, wait=1.0):
        time.sleep(wait)  # time for a box that should not come to show
        self.assertEqual([w for w in self.term.windows() if w != self.term.window], [],
                         "a window is open besides the main window")


class SerialLink(TerminalCase):
    def test_connect_receive_answer_and_disconnect(self):
        path = self.device.path
        # Spaces around and inside every part are dropped.
        offered = self.term.connect("  " + path.replace("/pts/", "/ pts/") + "  :  115 200  ")
        self.assertEqual(offered, "/dev/tty")  # first run: nothing remembered
        self.term.wait_title(self.caption(path + ":115200"))
        self.assertEqual(termios.tcgetattr(self.device.slave)[5], termios.B115200)  # output speed

        # ENQ is answered with one ACK and nothing else.
        self.device.read(quiet=0.5)
        self.device.take()
        self.device.send(b"\x05")
        self.assertEqual(self.device.read(quiet=0.7, at_least=1), b"\x06")

        self.device.send(b"Hello from the device\r\nsecond line")
        text = self.term.wait_screen_text("second line")
        lines = text.split("\n")
        self.assertEqual(lines[0], "Hello from the device")
        self.assertEqual(lines[1], "second line")
        self.assertEqual(set(lines[2:]), {""})

        shot = self.term.screenshot(artifact("serial-received-text.png"))
        lit = lambda p: not is_black(p)
        self.assertGreater(shot.count(*self.term.cell_rect(1, 1, 21, 1), lit), 50,
                           "no text drawn in the first row")
        self.assertEqual(shot.count(*self.term.cell_rect(1, 8, 80, 10), lit), 0,
                         "pixels drawn in rows that received nothing")

        self.term.choose("DISCONNECT")
        self.term.wait_title(OFFLINE_CAPTION)
        # Offline, nothing is read from the device any more.
        self.device.send(b"after disconnect")
        time.sleep(0.5)  # nothing is to happen: time in which a connected terminal would show it
        self.assertNotIn("after disconnect", self.term.screen_text())

        # The next prompt offers the port that worked, without the spaces.
        self.assertEqual(self.term.connect_prompt(None), path + ":115200")
        self.assertEqual(self.term.title(), OFFLINE_CAPTION)
        self.assert_clean_exit()

    def test_rate_outside_the_table_is_refused_with_a_box(self):
        for entry in ("x:14400", "x:", "x:9600:1"):
            with self.subTest(entry=entry):
                self.term.connect_prompt(entry)
                self.assertEqual(self.term.read_message(back_to_window=False), shown(INVALID_BAUD))
                # The prompt comes back with what was typed; Escape leaves it.
                dialog, offered = self.term.read_connect_prompt()
                self.assertEqual(offered, entry)
                self.term.key("Escape", window=dialog)
                self.term.wait_gone(dialog)
                self.assert_no_box(0.3)
                self.assertEqual(self.term.title(), OFFLINE_CAPTION)
        # A colon with nothing before it tries the empty path, which does not exist.
        self.term.connect_prompt(":9600")
        self.assertEqual(self.term.read_message(),
                         shown("\r      Failed to open       \r\r      " + os.strerror(errno.ENOENT) + "      \r"))
        self.assertEqual(self.term.title(), OFFLINE_CAPTION)
        # The entry is kept as typed, since no port has worked yet.
        self.assertEqual(self.term.connect_prompt(None), ":9600")
        self.assert_clean_exit()

    def test_pulling_the_device_out_while_connected(self):
        # Reached through a link, as under /dev/serial/by-id.
        link = os.path.join(self.term.workdir, "usb-Bridge_0001-if00-port0")
        os.symlink(self.device.path, link)
        self.term.connect(link + ":115200")
        self.term.wait_title(self.caption(link + ":115200"))
        self.device.send(b"connected\r\n")
        self.term.wait_screen_text("connected")

        self.device.unplug()
        message = self.term.read_message()
        self.assertIn(message, [shown(m + RECONNECTS) for m in (presence_message(link), READ_ERROR, WRITE_ERROR)])
        self.term.wait_title(harness.waiting_caption(link))
        self.assert_no_box(1.5)  # one box only, however many timer ticks passed
        self.assert_clean_exit()


class SimulatedBoard(TerminalCase):
    SIM = os.path.join(harness.REPO, "tools", "simdevice.py")

    def setUp(self):
        super().setUp()
        self.link = os.path.join(self.term.workdir, "lumenwick-sim")
        self.log = os.path.join(self.term.workdir, "sim.log")
        self.sim = subprocess.Popen([sys.executable, self.SIM, "--link", self.link, "--log", self.log],
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.assertEqual(self.sim.stdout.readline().strip(), self.link)

    def tearDown(self):
        if self.sim.poll() is None:
            self.sim.kill()
            self.sim.wait()
        self.sim.stdout.close()
        self.sim.stderr.close()
        super().tearDown()

    def sim_log(self):
        with open(self.log) as f:
            return f.read()

    def test_demo(self):
        self.term.connect(self.link + ":115200")
        self.term.wait_title(self.caption(self.link + ":115200"))
        # The board greets the terminal as soon as it opens the line, before any key.
        text = self.term.wait_screen_text("sim>")
        self.assertIn("type demo for colours and graphics", text)
        self.term.type("demo")
        self.term.key("Return")

        text = self.term.wait_screen_text("demo done", timeout=10)
        for words in ("Lumenwick demo", "red green yellow blue magenta cyan white",
                      "bold green", "reverse"):
            self.assertIn(words, text)

        # The board asked for the graphics size and got the layer's size.
        cell_w, cell_h = self.term.cell_size()
        self.assertIn("size-reply %d,%d" % (80 * cell_w, 24 * cell_h), self.sim_log())
        self.assertIn("graphics layer %d x %d" % (80 * cell_w, 24 * cell_h), text)
        # It asked where the cursor was, and prints the answer there: the report names
        # the row its own line stands on.
        m = re.search(r"^cpr (\d+),(\d+)$", self.sim_log(), re.M)
        self.assertTrue(m, self.sim_log())
        row, column = int(m.group(1)), int(m.group(2))
        self.assertEqual(column, 1)
        self.assertTrue(text.split("\n")[row - 1].startswith(
            "cursor position report: row %d, column 1" % row), text)

        shot = self.term.screenshot(artifact("simdevice-demo.png"))
        self.assertGreater(shot.count(*self.term.screen_area(), is_green), 2000,
                           "no green graphics on the screen")

        # The board outlives the terminal going away and coming back.
        self.term.choose("DISCONNECT")
        self.term.wait_title(OFFLINE_CAPTION)
        self.assertEqual(self.term.connect(self.link + ":115200"), self.link + ":115200")
        self.term.wait_title(self.caption(self.link + ":115200"))
        # Greeted again after the reconnect: the prompt stands on the last line written.
        self.term.wait_screen_text("help for the commands\nsim>")
        self.assertEqual(self.sim_log().count("greet"), 2, self.sim_log())
        self.term.type("ver")
        self.term.key("Return")
        self.term.wait_screen_text("Lumenwick simulated board 1.0")
        self.assert_clean_exit()

        self.sim.send_signal(signal.SIGINT)
        self.assertEqual(self.sim.wait(5), 0, self.sim.stderr.read())
        self.assertFalse(os.path.lexists(self.link), "the board left its link behind")


def main():
    return harness.run_unittests("serial")


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
