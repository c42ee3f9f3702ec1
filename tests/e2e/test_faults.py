#!/usr/bin/env python3
"""Faults, end to end: the real Lumenwick in Xvfb while things go wrong around it.

- the device is unplugged in the middle of a burst, and in the middle of a paste;
- the log runs into a full disk (/dev/full, and a small full tmpfs in a mount namespace
  of the terminal's own where unshare and mount are allowed);
- the configuration directory disappears before exit, or cannot be made again;
- the device answers nothing: it takes what is sent and never replies, or it stops
  taking anything at all.

Each case ends with the program running (or, where the user chose "exit", gone with
status 0), the caption telling the link's state, and the user told what happened in the
message box's own words, read back by copying the box's text to the clipboard.
"""

import os
import select
import shlex
import shutil
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import procstat  # noqa: E402
from harness import OFFLINE_CAPTION, Device, Lumenwick, wait_until  # noqa: E402

READ_ERROR = "\r      Error reading data from comm port      \r"
WRITE_ERROR = "\r      Error writing data to comm port      \r"
# A box about a device that went ends so while the terminal waits for it to come back.
RECONNECTS = "\r      Lumenwick reconnects when the device comes back.      \r"
CREATE_DIR_FAILED = "\r      Failed to create config directory      \r"

# Status labels, as placed in the window (left, width); all 14 pixels high at the top.
LABEL6_LOGGING = (415, 70)
LABEL7_PASTE = (492, 70)


def presence_message(path):
    return ("\r      Serial device symlink missing:      \r      " + path +
            "      \r\r      If you are using a USB to serial bridge,      \r"
            "      please check that the USB cable has not      \r      been unplugged.      \r")


def shown(message):
    """A message as the box shows it: every CR a line break."""
    return message.replace("\r", "\n")


def label_colour(term, label, predicate):
    """Share of a status label's pixels that satisfy predicate; a hidden label shows the
    window's silver instead of its own colour."""
    x, y, _, _ = term.geometry()
    left, width = label
    shot = term.desktop.pixels(x + left, y + 1, width, 12)
    return shot.count(0, 0, width, 12, predicate) / (width * 12)


def is_yellow(p):
    return p[0] > 200 and p[1] > 200 and p[2] < 80


def is_lime_or_aqua(p):
    return p[1] > 200 and p[0] < 80


def full_disk_wrapper(workdir, mountpoint):
    """A script that starts Lumenwick in a mount namespace of its own, with a 64 kB tmpfs
    at `mountpoint` filled to the last block. unshare, sh and the program keep one process
    id, so the harness finds the program's windows by it."""
    wrapper = os.path.join(workdir, "lumenwick-full-disk")
    script = ('mount -t tmpfs -o size=64k lumenwick-full "$0" && '
              'dd if=/dev/zero of="$0/filler" bs=4096 2>/dev/null; exec "$1"')
    with open(wrapper, "w") as f:
        f.write("#!/bin/sh\nexec unshare -m --propagation private sh -c %s %s %s\n" %
                (shlex.quote(script), shlex.quote(mountpoint), shlex.quote(harness.lumenwick_binary())))
    os.chmod(wrapper, 0o755)
    return wrapper


def namespaces_allowed():
    if os.geteuid() != 0 or not shutil.which("unshare"):
        return False
    done = subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c",
                           "mount -t tmpfs -o size=4k probe /mnt"], capture_output=True, timeout=10)
    return done.returncode == 0


desktop = None


def setUpModule():
    global desktop
    desktop = harness.module_desktop()


tearDownModule = harness.stop_module_desktop


class FaultCase(unittest.TestCase):
    def setUp(self):
        self.term = None
        self.device = Device()

    def tearDown(self):
        if self.term:
            self.term.kill()
        self.device.close()

    def start(self, **kwargs):
        env = {"ALSA_CONFIG_PATH": harness.SILENT_ALSA}
        env.update(kwargs.pop("env", {}))
        self.term = Lumenwick(desktop, env=env, **kwargs)
        return self.term

    def connect(self):
        port = self.device.path + ":115200"
        self.term.connect(port)
        self.caption = port + "   " + OFFLINE_CAPTION
        self.term.wait_title(self.caption)

    def assert_no_box(self, wait=1.0):
        time.sleep(wait)  # time for a box that should not come to show
        self.assertEqual([w for w in self.term.windows() if w != self.term.window], [],
                         "a window is open besides the main window")

    def assert_unplugged(self, allowed):
        """One box, with one of the texts the link may lose itself with; then offline."""
        message = self.term.read_message()
        self.assertIn(message, [shown(m) for m in allowed])
        self.term.wait_title(harness.waiting_caption(self.device.path))
        self.assert_no_box(1.5)
        self.assertTrue(self.term.running())
        return message

    def assert_clean_exit(self):
        self.assertEqual(self.term.exit(), 0, self.term.stderr()[-2000:])
        self.assertEqual(procstat.x_errors(self.term.stderr()), [])
        self.assertEqual(self.term.thread_warnings(), [])


class Unplug(FaultCase):
    def test_during_a_burst(self):
        self.start()
        self.connect()
        path = self.device.path
        line = b"burst of data from the device, line after line, as fast as it goes\r\n"
        flowing_until = time.monotonic() + 1.5
        written = 0
        while time.monotonic() < flowing_until:
            _, writable, _ = select.select([], [self.device.master], [], 0.05)
            if writable:
                try:
                    written += os.write(self.device.master, line * 64)
                except BlockingIOError:
                    pass
            procstat.drain_answers(self.device.master)
        self.device.unplug()  # with bytes still on their way
        message = self.assert_unplugged([m + RECONNECTS for m in (READ_ERROR, WRITE_ERROR, presence_message(path))])
        print("faults: unplugged after %d bytes of a burst: %r" % (written, message), flush=True)
        self.assertIn("burst of data", self.term.screen_text())
        self.assert_clean_exit()

    def test_during_a_paste(self):
        self.start()
        self.connect()
        path = self.device.path
        text = "".join("pasted line %03d of a long text that the device never echoes\n" % i for i in range(300))
        desktop.set_clipboard(text)
        self.term.choose("paste", "from clipboard")
        self.device.expect(b"pasted line 002", timeout=15)
        try:
            wait_until(lambda: label_colour(self.term, LABEL7_PASTE, is_lime_or_aqua) > 0.3, harness.PATIENCE,
                       "the paste count")
        except TimeoutError:
            self.fail("the paste count is not shown")
        self.device.unplug()
        message = self.assert_unplugged([m + RECONNECTS for m in (WRITE_ERROR, READ_ERROR, presence_message(path))])
        print("faults: unplugged during a paste: %r" % message, flush=True)
        # The paste was dropped with the link: its count is gone and the menu offers
        # "paste" again, so choosing it starts nothing on a link that is down.
        wait_until(lambda: label_colour(self.term, LABEL7_PASTE, is_lime_or_aqua) < 0.05, harness.PATIENCE,
                   "the paste count to go")
        self.assert_clean_exit()


class FullDisk(FaultCase):
    def log_into(self, path):
        self.connect()
        self.term.choose("LOG to file")
        self.term.answer_file_dialog(path)
        wait_until(lambda: label_colour(self.term, LABEL6_LOGGING, is_yellow) > 0.3, harness.PATIENCE,
                   "the logging label")
        # The first line end flushes the log onto the full disk; logging stops quietly.
        self.device.send(b"first line into the log\r\n")
        wait_until(lambda: label_colour(self.term, LABEL6_LOGGING, is_yellow) < 0.05, harness.PATIENCE,
                   "the logging label to go")
        self.assert_no_box(0.5)
        self.device.send(b"the terminal goes on after the disk filled\r\n")
        self.term.wait_screen_text("the terminal goes on after the disk filled")
        self.assertEqual(self.term.title(), self.caption)
        self.assert_clean_exit()

    def test_log_to_dev_full(self):
        self.start()
        self.log_into("/dev/full")

    def test_log_on_a_full_file_system(self):
        if not namespaces_allowed():
            self.skipTest("no private mount namespace here (needs root, unshare and mount)")
        mountpoint = os.path.join(desktop.workdir, "full-disk")
        os.makedirs(mountpoint, exist_ok=True)
        self.start(binary=full_disk_wrapper(desktop.workdir, mountpoint))
        self.log_into(os.path.join(mountpoint, "session.log"))


class ConfigDirectory(FaultCase):
    def test_removed_before_exit_is_made_again(self):
        term = self.start()
        shutil.rmtree(term.config_dir)
        self.assert_clean_exit()
        with open(os.path.join(term.config_dir, "Lumenwick.cfg")) as f:
            lines = f.read().split("\n")
        self.assertEqual(lines[0], "v3")
        self.assertEqual(len(lines), 11)  # ten lines, each ended by a line feed

    def test_that_cannot_be_made_is_reported_at_exit(self):
        term = self.start()
        shutil.rmtree(term.config_dir)
        with open(term.config_dir, "w") as f:  # a file where the directory was
            f.write("not a directory\n")
        term.choose("exit")
        box = term.message_box()
        self.assertEqual(term.read_message(close=False), shown(CREATE_DIR_FAILED))
        term.key("Return", window=box)
        self.assertEqual(term.proc.wait(10), 0, term.stderr()[-2000:])
        self.assertEqual(procstat.x_errors(term.stderr()), [])


class SilentDevice(FaultCase):
    def test_takes_everything_and_answers_nothing(self):
        # No echo, no reply to anything: paste goes on without the echo it waits for,
        # typed keys still go out, and the link stays up.
        self.start()
        self.connect()
        text = "".join("line %02d sent to a device that never answers\n" % i for i in range(12))
        desktop.set_clipboard(text)
        self.term.choose("paste", "from clipboard")
        wanted = text.replace("\n", "\r").encode()
        wait_until(lambda: self.device.read(quiet=0.5, limit=2) is not None and
                   self.device.received.endswith(wanted[-30:]), 30, "the whole paste on the line")
        self.assertEqual(bytes(self.device.take()), wanted)
        wait_until(lambda: label_colour(self.term, LABEL7_PASTE, is_lime_or_aqua) < 0.05, harness.PATIENCE,
                   "the paste count to go")
        self.term.type("typed")
        self.device.expect(b"typed")
        self.assertEqual(self.term.title(), self.caption)
        self.assert_no_box(0.3)
        self.assert_clean_exit()

    def test_stops_taking_anything(self):
        # The device neither reads nor answers, yet keeps asking where the cursor is: the
        # answers pile up in the line until it is full. A full line is no broken link,
        # and the window stays the user's: the screen goes on, a paste can be started
        # and cancelled, the link dropped and the program ended.
        self.start()
        self.connect()
        self.device.send(b"\x1b[6n" * 20000)
        # The text waits in the line behind the queries until the terminal has worked them off.
        self.device.send(b"\r\nasked and never listened\r\n")
        self.term.wait_screen_text("asked and never listened", timeout=2 * harness.PATIENCE)
        self.assertEqual(self.term.title(), self.caption)
        self.assert_no_box(0.3)
        desktop.set_clipboard("a paste into a line that is full\n" * 50)
        self.term.choose("paste", "from clipboard")
        wait_until(lambda: label_colour(self.term, LABEL7_PASTE, is_lime_or_aqua) > 0.3, harness.PATIENCE,
                   "the paste count")
        self.term.choose("CANCEL paste", pasting=True)
        wait_until(lambda: label_colour(self.term, LABEL7_PASTE, is_lime_or_aqua) < 0.05, harness.PATIENCE,
                   "the paste count to go")
        self.term.choose("DISCONNECT")
        self.term.wait_title(OFFLINE_CAPTION)
        self.assertTrue(self.term.running())
        self.assert_clean_exit()


class SlowDevice(FaultCase):
    def test_paste_waits_for_a_device_that_stops_reading(self):
        # A board that stops reading in the middle of a long paste: the line fills up and
        # writes take only part of a block. What did not go out goes later, once the board
        # reads again: every byte arrives, once, in order, and the window stays the user's
        # meanwhile.
        self.start()
        self.connect()
        lines = ["L%03d " % n + "".join(chr(ord("a") + (n + k) % 26) for k in range(1995)) for n in range(60)]
        text = "\n".join(lines) + "\n"
        wanted = text.replace("\n", "\r").encode()
        desktop.set_clipboard(text)
        self.term.choose("paste", "from clipboard")
        # The board reads nothing for a while: far more than the line holds is pasted. The
        # stall is the scenario; nothing is waited for.
        time.sleep(12)
        self.assertLess(len(self.device.received), len(wanted))
        self.device.send(b"\r\nstill here\r\n")
        self.term.wait_screen_text("still here", timeout=10)
        # The board reads again, until the line has been quiet for a while.
        self.device.read(quiet=3.0, limit=90, at_least=len(wanted) - len(self.device.received))
        got = bytes(self.device.take())
        first_difference = next((i for i, (a, b) in enumerate(zip(got, wanted)) if a != b), None)
        self.assertEqual(len(got), len(wanted), "first difference at %r" % first_difference)
        self.assertEqual(got, wanted, "first difference at %r" % first_difference)
        self.assertEqual(self.term.title(), self.caption)
        self.assert_no_box(0.3)
        self.assert_clean_exit()


def main():
    return harness.run_unittests("fault")


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
