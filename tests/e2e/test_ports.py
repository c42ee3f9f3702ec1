#!/usr/bin/env python3
"""Which port is which, and the same board under another name: the real Lumenwick in a
machine of the test's own.

Lumenwick runs in a private mount namespace whose /sys/class/tty is a fake tree laid out
as the kernel lays it out (USB adapters with their vendor, product, serial number and
interface, a platform UART, a placeholder of the serial core without hardware) and whose
/dev is a tmpfs holding the nodes. A port a test may open is a pseudo-terminal bound onto
its node, so that the terminal opens it by the node's name as it would a real port. No
udev runs in the namespace: the terminal reads the tree itself and hears of nodes through
inotify on /dev, as on a machine without udev.
"""

import fcntl
import os
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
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

desktop = None


def setUpModule():
    global desktop
    desktop = harness.module_desktop()


tearDownModule = harness.stop_module_desktop


class Board:
    """A pseudo-terminal in packet mode, to be bound onto a node: it hears the flush the
    terminal makes when it opens the line, greets it, and keeps what the terminal sends."""

    def __init__(self, name):
        self.name = name
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        fcntl.ioctl(self.master, termios.TIOCPKT, struct.pack("i", 1))
        os.set_blocking(self.master, False)
        self.path = os.ttyname(self.slave)
        self.opened = 0
        self.received = bytearray()
        self.stop = False
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while not self.stop:
            ready, _, _ = select.select([self.master], [], [], 0.02)
            if not ready:
                continue
            try:
                data = os.read(self.master, 4096)
            except OSError:
                time.sleep(0.02)
                continue
            if data and data[0] != 0:
                if data[0] & 0x03:
                    self.opened += 1
                    os.write(self.master, b"\r\n%s up after reset\r\n" % self.name.encode())
            elif data:
                self.received += data[1:]

    def close(self):
        """Once only: a descriptor number closed twice may by then be another's (the X
        connection a test opened since)."""
        self.stop = True
        self.thread.join(2)
        for fd in (self.master, self.slave):
            if fd >= 0:
                os.close(fd)
        self.master = self.slave = -1


class Machine:
    """The fake tree and the namespace Lumenwick runs in."""

    def __init__(self, workdir):
        self.root = tempfile.mkdtemp(prefix="machine-", dir=workdir)
        self.classdir = os.path.join(self.root, "class", "tty")
        os.makedirs(self.classdir)
        self.stage = os.path.join(self.root, "stage")
        os.makedirs(self.stage)
        self.entries = {}
        self.binds = []   # (node name, pseudo-terminal path) bound when the namespace starts
        self.pid = None

    # --- the tree ------------------------------------------------------------

    def _write(self, path, text):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text + "\n")

    def _entry(self, name, device, driver_dir):
        full = os.path.join(self.root, device)
        os.makedirs(os.path.join(full, "tty", name), exist_ok=True)
        drivers = os.path.join(self.root, driver_dir)
        os.makedirs(drivers, exist_ok=True)
        if not os.path.islink(os.path.join(full, "driver")):
            os.symlink(drivers, os.path.join(full, "driver"))
        ttydir = os.path.join(full, "tty", name)
        os.symlink(full, os.path.join(ttydir, "device"))
        os.symlink(ttydir, os.path.join(self.classdir, name))
        self.entries[name] = ttydir

    def usb(self, name, bus_port, vendor, product, serial, maker, product_name, driver="cdc_acm"):
        usbdev = "devices/pci0000:00/0000:00:14.0/usb1/%s" % bus_port
        for attr, value in (("idVendor", vendor), ("idProduct", product), ("serial", serial),
                            ("manufacturer", maker), ("product", product_name)):
            self._write(os.path.join(self.root, usbdev, attr), value)
        interface = usbdev + "/%s:1.0" % bus_port
        self._write(os.path.join(self.root, interface, "bInterfaceNumber"), "00")
        drivers = "bus/usb/drivers/cdc_acm" if driver == "cdc_acm" else "bus/usb-serial/drivers/" + driver
        self._entry(name, interface, drivers)

    def platform(self, name, driver):
        self._entry(name, "devices/platform/%s.serial" % name, "bus/platform/drivers/" + driver)

    def placeholder(self, name):
        self._entry(name, "devices/pnp0/00:0%s" % name[-1], "bus/platform/drivers/serial8250")

    def remove(self, name):
        os.unlink(os.path.join(self.classdir, name))

    # --- the namespace ---------------------------------------------------------

    def wrapper(self, nodes, staged=None):
        """A script that makes the namespace and runs Lumenwick in it: `nodes` are the /dev
        entries (name -> pseudo-terminal path, or None for a plain file); `staged` are
        pseudo-terminals kept ready for a node a test makes later (`stage_path`), since the
        terminal's /dev has no pts of its own."""
        lines = ["set -e", "mount --bind '%s' /sys/class/tty" % self.classdir]
        for name, pty_path in list(nodes.items()) + list((staged or {}).items()):
            if pty_path:
                staged = os.path.join(self.stage, name)
                lines += ["touch '%s'" % staged, "mount --bind '%s' '%s'" % (pty_path, staged)]
        lines += ["mount -t tmpfs -o mode=755 lumenwick-dev /dev", "mknod -m 666 /dev/null c 1 3"]
        for name, pty_path in nodes.items():
            # Apart in time: tmpfs stamps a node with the kernel's coarse clock, so nodes
            # made within one tick would look as old as each other.
            lines.append("touch /dev/%s; sleep 0.02" % name)
            if pty_path:
                lines.append("mount --bind '%s' /dev/%s" % (os.path.join(self.stage, name), name))
        lines.append('exec "%s"' % harness.lumenwick_binary())
        script = os.path.join(self.root, "lumenwick-in-namespace")
        with open(script, "w") as f:
            f.write("#!/bin/sh\nexec unshare -m --propagation private sh -c '%s'\n"
                    % "; ".join(line.replace("'", "'\\''") for line in lines))
        os.chmod(script, 0o755)
        return script

    def stage_path(self, name):
        return os.path.join(self.stage, name)

    def inside(self, *commands):
        """Shell commands in Lumenwick's namespace."""
        subprocess.run(["nsenter", "-t", str(self.pid), "-m", "sh", "-c", "; ".join(commands)], check=True,
                       timeout=10)

    def dev(self, name):
        return "/proc/%d/root/dev/%s" % (self.pid, name)

    def event(self):
        """Something happens in /dev, as when udev or the kernel touch it."""
        probe = self.dev(".lumenwick-probe")
        open(probe, "w").close()
        os.unlink(probe)


def namespaces_work(workdir):
    if os.geteuid() != 0:
        return "needs root for a private mount namespace with its own /dev"
    for tool in ("unshare", "nsenter"):
        if not shutil.which(tool):
            return "needs " + tool
    probe = subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c",
                            "mount -t tmpfs none /dev && mount --bind '%s' /sys/class/tty" % workdir],
                           capture_output=True, text=True)
    if probe.returncode != 0:
        return "cannot mount over /dev in a private mount namespace here: " + probe.stderr.strip()
    return None


class Ports(unittest.TestCase):
    def setUp(self):
        why = namespaces_work(desktop.workdir)
        if why:
            self.skipTest(why)
        self.machine = Machine(desktop.workdir)
        self.boards = []
        self.term = None

    def tearDown(self):
        if self.term:
            self.term.kill()
        for b in self.boards:
            b.close()
        shutil.rmtree(self.machine.root, ignore_errors=True)

    def start(self, nodes, staged=None):
        self.term = Lumenwick(desktop, binary=self.machine.wrapper(nodes, staged))
        self.machine.pid = self.term.proc.pid

    def board(self, name):
        b = Board(name)
        self.boards.append(b)
        return b

    def test_the_connect_prompt_says_which_port_is_which(self):
        m = self.machine
        m.platform("ttyAMA0", "uart-pl011")
        m.placeholder("ttyS1")  # the serial core's: no UART answers at its node
        m.usb("ttyUSB0", "1-3", "0403", "6001", "A50285BI", "FTDI", "FT232R USB UART", driver="ftdi_sio")
        # Made in this order: the adapter is the newest node.
        self.start({"ttyAMA0": None, "ttyS1": None, "ttyUSB0": None})
        self.term.choose("CONNECT")
        prompt = self.term.wait_window("^CONNECT$")
        self.term.activate(prompt)
        x, y, w, h = self.term.geometry(prompt)
        lines = []
        # The list below the line: its first entry, then down it; each copied with Ctrl+C.
        self.term.desktop.click(x + w // 3, y + h // 2)
        self.term.key("Home", window=prompt)
        for _ in range(3):
            self.term.desktop.set_clipboard("\x01sentinel\x01")
            self.term.key("ctrl+c", window=prompt)
            lines.append(harness.wait_until(lambda: (lambda c: c if c != "\x01sentinel\x01" else None)(
                self.term.desktop.clipboard()), 3, "a port's line on the clipboard"))
            self.term.key("Down", window=prompt)
        self.term.key("Escape", window=prompt)
        self.assertEqual(lines[0].split()[0], "/dev/ttyUSB0", "the newest first")
        self.assertIn("FT232R USB UART", lines[0])
        self.assertIn("FTDI", lines[0])
        self.assertIn("A50285BI", lines[0])
        self.assertEqual(lines[1].split()[0], "/dev/ttyAMA0")
        self.assertIn("uart-pl011", lines[1])
        self.assertEqual(lines[2], lines[1], "nothing more: the placeholder is left out")

    def follow_setup(self):
        m = self.machine
        identity = ("2e8a", "000a", "E66038B7134B", "Raspberry Pi", "Pico")
        m.usb("ttyACM0", "1-2", *identity)
        a, b = self.board("ttyACM0"), self.board("ttyACM1")
        self.other = self.board("other")
        # ttyACM1's node waits, bound, for its device to appear in the tree.
        self.start({"ttyACM0": a.path, "ttyACM1": b.path}, staged={"other": self.other.path})
        self.term.connect("/dev/ttyACM0:115200")
        self.term.wait_title("/dev/ttyACM0:115200   " + OFFLINE)
        harness.wait_until(lambda: a.opened, 5, "the terminal to open ttyACM0")
        return identity, a, b

    def unplug_acm0(self, a):
        m = self.machine
        m.remove("ttyACM0")
        m.inside("umount -l /dev/ttyACM0", "rm /dev/ttyACM0")  # lazily: the terminal holds it
        a.close()
        box = self.term.message_box(timeout=5)
        self.assertIn(RECONNECT_LINE, self.term.read_message(close=False))
        self.term.wait_title(harness.waiting_caption("/dev/ttyACM0"), timeout=3)
        return box

    def test_the_same_board_back_under_another_node_is_followed(self):
        identity, a, b = self.follow_setup()
        box = self.unplug_acm0(a)
        self.machine.usb("ttyACM1", "1-2", *identity)  # the board, back as ttyACM1
        self.machine.event()
        harness.wait_until(lambda: b.opened, 5, "the terminal to open ttyACM1")
        self.term.wait_gone(box, timeout=5)
        self.term.wait_title("/dev/ttyACM1:115200   " + OFFLINE, timeout=3)
        self.term.wait_screen_text("ttyACM1 up after reset", timeout=5)
        self.term.activate()
        self.term.type("hello")
        harness.wait_until(lambda: b"hello" in b.received, 5, "the keys to reach the board")

    def test_another_board_under_the_old_name_is_left_alone(self):
        identity, a, b = self.follow_setup()
        self.unplug_acm0(a)
        other = self.other
        self.machine.usb("ttyACM0", "1-4", "2e8a", "000a", "DIFFERENT0001", "Raspberry Pi", "Pico")
        self.machine.inside("touch /dev/ttyACM0",
                            "mount --bind '%s' /dev/ttyACM0" % self.machine.stage_path("other"))
        self.machine.event()
        time.sleep(1.5)  # nothing is to happen: give it the time it would take
        self.assertEqual(other.opened, 0, "opened a board with another serial number")
        self.assertEqual(self.term.title(), harness.waiting_caption("/dev/ttyACM0"))
        # Still waiting for its own board, which it takes when that comes.
        self.machine.usb("ttyACM1", "1-2", *identity)
        self.machine.event()
        harness.wait_until(lambda: b.opened, 5, "the terminal to open ttyACM1")
        self.term.wait_title("/dev/ttyACM1:115200   " + OFFLINE, timeout=3)
        self.assertEqual(other.opened, 0)


class OpenFailures(unittest.TestCase):
    """A port that does not open says why, for the reasons a new machine gives."""

    def setUp(self):
        self.term = None
        self.device = harness.Device()
        self.holder = None

    def tearDown(self):
        if self.term:
            self.term.kill()
        if self.holder:
            self.holder.kill()
            self.holder.wait()
            self.holder.stdout.close()
        self.device.close()

    def failure_lines(self, port):
        self.term.connect(port + ":115200")
        text = self.term.read_message()
        self.assertEqual(self.term.title(), OFFLINE)
        return [line.strip() for line in text.split("\n") if line.strip()]

    def test_a_port_another_program_holds_names_that_program(self):
        # A serial library's exclusive lock: it holds for root too.
        self.holder = subprocess.Popen(
            [sys.executable, "-c",
             "import fcntl, os, sys, time\n"
             "fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)\n"
             "fcntl.flock(fd, fcntl.LOCK_EX)\n"
             "print('held', flush=True)\n"
             "time.sleep(120)\n", self.device.path],
            stdout=subprocess.PIPE, text=True)
        self.assertEqual(self.holder.stdout.readline().strip(), "held")
        self.term = Lumenwick(desktop)
        with open("/proc/%d/comm" % self.holder.pid) as f:
            name = f.read().strip()
        lines = self.failure_lines(self.device.path)
        self.assertEqual(lines[:2], ["Failed to open " + self.device.path, "The device is in use by:"])
        # The test keeps the line open too, and is named beside the holder.
        self.assertIn("%s (process %d)" % (name, self.holder.pid), lines[2:])
        self.assertIn("%s (process %d)" % (name, os.getpid()), lines[2:])

    def test_a_port_of_a_group_the_user_is_not_in_says_how_to_join_it(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to run the terminal as a user outside the device's group")
        import grp
        try:
            group = grp.getgrnam("dialout")
        except KeyError:
            self.skipTest("no dialout group here")
        os.chown(self.device.path, 0, group.gr_gid)
        os.chmod(self.device.path, 0o660)
        # The terminal as nobody, who is in no group, in a home of theirs.
        os.chmod(desktop.workdir, 0o711)
        home = tempfile.mkdtemp(prefix="nobody-", dir=desktop.workdir)
        os.makedirs(os.path.join(home, "config"))
        for path in (home, os.path.join(home, "config")):
            os.chown(path, 65534, 65534)
        probe = subprocess.run(["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "true"])
        if probe.returncode != 0:
            self.skipTest("setpriv cannot become nobody here")
        wrapper = os.path.join(home, "lumenwick-as-nobody")
        with open(wrapper, "w") as f:
            f.write("#!/bin/sh\ncd '%s' && exec setpriv --reuid=nobody --regid=nogroup --clear-groups '%s'\n"
                    % (home, harness.lumenwick_binary()))
        os.chmod(wrapper, 0o755)
        self.term = Lumenwick(desktop, binary=wrapper,
                              env={"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, "config")})
        self.assertEqual(self.failure_lines(self.device.path),
                         ["Failed to open " + self.device.path,
                          "Permission denied: the device belongs to the group dialout,",
                          "which nobody is not in. Join it with",
                          "sudo usermod -aG dialout nobody",
                          "then log out and log in again."])


def main():
    return harness.run_unittests("ports", extra=["unshare", "nsenter"])


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
