#!/usr/bin/env python3
"""portwatch end to end: the real binary in Xvfb under openbox.

portwatch runs in a private mount namespace with a tmpfs over /dev and a
fake tty class tree bound over /sys/class/tty, so adapters can be plugged and
pulled by creating and deleting entries. The list is read back the way a user
would copy it: ctrl+a, ctrl+c in the list, then the X clipboard.
"""

import ctypes
import os
import shutil
import signal
import stat
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import portwatch_idle  # noqa: E402

BIN = os.environ.get("PORTWATCH_BIN") or os.path.join(os.environ.get("BUILD_DIR", ""), "portwatch", "portwatch")
NO_PORTS = "no serial ports found"
SENTINEL = "portwatch-e2e-sentinel"
TOOLS = ["Xvfb", "openbox", "xdotool", "xclip", "xprop", "xwininfo", "unshare", "mount"]

results = []


def check(what, ok, detail=""):
    results.append((what, bool(ok)))
    print(("PASS " if ok else "FAIL ") + what + (": " + detail if detail else ""), flush=True)
    return ok


def skip(reason):
    print("SKIPPED: " + reason, flush=True)
    sys.exit(0)


def run(*args, env=None, timeout=10, check_rc=False):
    done = subprocess.run(list(args), env=env, capture_output=True, text=True, timeout=timeout)
    if check_rc and done.returncode != 0:
        raise RuntimeError(f"{args}: {done.stderr.strip()}")
    return done.stdout


# --- a fake /sys/class/tty ----------------------------------------------------

class FakeSysfs:
    """The tty class tree as the kernel lays it out. Links are absolute: the
    tree is bound over /sys/class/tty, where relative ".." would climb into the
    real sysfs."""

    def __init__(self, root):
        self.root = root
        self.classdir = os.path.join(root, "class", "tty")
        self.devices = {}
        os.makedirs(self.classdir)

    def _driver(self, device, driver_dir):
        os.makedirs(os.path.join(self.root, device), exist_ok=True)
        os.makedirs(os.path.join(self.root, driver_dir), exist_ok=True)
        link = os.path.join(self.root, device, "driver")
        if not os.path.islink(link):
            os.symlink(os.path.join(self.root, driver_dir), link)

    def _entry(self, name, tty_dir, device):
        full = os.path.join(self.root, tty_dir)
        self.devices[name] = os.path.join(self.root, device or tty_dir)
        os.makedirs(full)
        if device:
            os.symlink(os.path.join(self.root, device), os.path.join(full, "device"))
        os.symlink(full, os.path.join(self.classdir, name))

    def usb_serial(self, name):
        port = f"devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/{name}"
        self._driver(port, "bus/usb-serial/drivers/ftdi_sio")
        self._entry(name, f"{port}/tty/{name}", port)

    def cdc_acm(self, name):
        interface = f"devices/pci0000:00/0000:00:14.0/usb1/1-2/{name}-1.0"
        self._driver(interface, "bus/usb/drivers/cdc_acm")
        self._entry(name, f"{interface}/tty/{name}", interface)

    def serial_core(self, name, driver):
        device = f"devices/pnp0/00:00/00:00:0/{name}-port"
        self._driver(device, "bus/serial-base/drivers/port" if driver == "port"
                     else "bus/platform/drivers/serial8250")
        self._entry(name, f"{device}/tty/{name}", device)

    def virtual(self, name):
        self._entry(name, f"devices/virtual/tty/{name}", None)

    def remove(self, name):
        os.unlink(os.path.join(self.classdir, name))
        shutil.rmtree(self.devices.pop(name))


# --- X helpers ----------------------------------------------------------------

class XClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessage), ("pad", ctypes.c_long * 24)]


class Xlib:
    """The few raw Xlib calls the command-line tools do not offer."""

    ClientMessage = 33
    SubstructureNotifyMask = 1 << 19
    SubstructureRedirectMask = 1 << 20

    def __init__(self, display):
        self.x = ctypes.CDLL("libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XInternAtom.restype = ctypes.c_ulong
        self.x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                      ctypes.POINTER(XEvent)]
        self.x.XCreateSimpleWindow.restype = ctypes.c_ulong
        self.x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                               ctypes.c_uint, ctypes.c_uint, ctypes.c_uint,
                                               ctypes.c_ulong, ctypes.c_ulong]
        self.x.XStoreName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_char_p]
        self.x.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x.XFlush.argtypes = [ctypes.c_void_p]
        self.x.XGetImage.restype = ctypes.POINTER(harness.XImage)
        self.x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                     ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x.XDestroyImage.argtypes = [ctypes.POINTER(harness.XImage)]
        self.d = self.x.XOpenDisplay(display.encode())
        if not self.d:
            raise RuntimeError("cannot open display " + display)
        self.root = self.x.XDefaultRootWindow(self.d)

    def atom(self, name):
        return self.x.XInternAtom(self.d, name.encode(), 0)

    def _send(self, target, window, message_type, data, mask):
        event = XEvent()
        event.xclient.type = self.ClientMessage
        event.xclient.window = window
        event.xclient.message_type = message_type
        event.xclient.format = 32
        for i, value in enumerate(data):
            event.xclient.data[i] = value
        self.x.XSendEvent(self.d, target, 0, mask, ctypes.byref(event))
        self.x.XFlush(self.d)

    def close_window(self, window):
        """What a window manager sends when the user closes a window."""
        self._send(window, window, self.atom("WM_PROTOCOLS"), [self.atom("WM_DELETE_WINDOW"), 0], 0)

    def ask_maximise(self, window):
        self._send(self.root, window, self.atom("_NET_WM_STATE"),
                   [1, self.atom("_NET_WM_STATE_MAXIMIZED_VERT"), self.atom("_NET_WM_STATE_MAXIMIZED_HORZ"), 1],
                   self.SubstructureNotifyMask | self.SubstructureRedirectMask)

    def snapshot(self, x, y, width, height):
        """The screen's pixels in a rectangle, as bytes."""
        image = self.x.XGetImage(self.d, self.root, x, y, width, height, 0xFFFFFFFF, 2)   # ZPixmap
        if not image:
            return b""
        pixels = ctypes.string_at(image.contents.data, image.contents.bytes_per_line * height)
        self.x.XDestroyImage(image)
        return pixels

    def plain_window(self, title, width, height):
        window = self.x.XCreateSimpleWindow(self.d, self.root, 0, 0, width, height, 0, 0, 0xFFFFFF)
        self.x.XStoreName(self.d, window, title.encode())
        self.x.XMapWindow(self.d, window)
        self.x.XFlush(self.d)
        return window


class Desktop(harness.Desktop):
    """The harness's X server and openbox on a smaller screen, with X calls of its own."""

    def __init__(self, workdir):
        super().__init__(1024, 768)   # portwatch must pick xcb by itself: the harness clears the platform
        self.env["XDG_RUNTIME_DIR"] = workdir
        self.xlib = Xlib(self.display)

    def tool(self, *args, timeout=10):
        return run(*args, env=self.env, timeout=timeout)

    def xprop(self, *args):
        return self.tool("xprop", *args)


# --- the program under test ---------------------------------------------------

class Portwatch:
    def __init__(self, desktop, fake_classdir, dev_setup):
        self.desktop = desktop
        # The mounts are private to this process; exec leaves portwatch with
        # the pid that unshare started, so /proc/<pid>/root/dev is its /dev.
        script = ("set -e; mount -t tmpfs -o mode=755 portwatch-dev /dev; "
                  f"mount --bind '{fake_classdir}' /sys/class/tty; {dev_setup} exec '{BIN}'")
        self.proc = subprocess.Popen(["unshare", "-m", "--propagation", "private", "sh", "-c", script],
                                     env=desktop.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.dev = f"/proc/{self.proc.pid}/root/dev"
        self.window = None
        deadline = time.monotonic() + 15
        while not self.window:
            if self.proc.poll() is not None:
                raise RuntimeError("portwatch ended at start: " + self.proc.stderr.read())
            if time.monotonic() > deadline:
                raise RuntimeError("no portwatch window")
            found = desktop.tool("xdotool", "search", "--onlyvisible", "--name", "^devices :$").split()
            self.window = found[0] if found else None
            time.sleep(0.05)
        self.activate()

    def geometry(self):
        info = self.desktop.tool("xwininfo", "-id", self.window)
        values = {}
        for line in info.splitlines():
            key, _, value = line.strip().partition(":")
            values[key] = value.strip()
        return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
                int(values["Width"]), int(values["Height"]))

    def list_centre(self):
        x, y, _, _ = self.geometry()
        return x + 16 + 75, y + 16 + 39

    def activate(self):
        self.desktop.tool("xdotool", "windowactivate", "--sync", self.window)

    def read_list(self, settle=0.4):
        """The list's text via select all and copy; None when nothing was
        copied (an empty list leaves the clipboard alone)."""
        clip = subprocess.Popen(["xclip", "-i", "-selection", "clipboard"], env=self.desktop.env,
                                stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        clip.communicate(SENTINEL.encode())
        self.desktop.tool("xdotool", "key", "--clearmodifiers", "--delay", "1", "ctrl+a", "ctrl+c")
        copied = time.monotonic()
        while True:
            text = self.desktop.tool("xclip", "-o", "-selection", "clipboard")
            if text != SENTINEL:
                return text
            if time.monotonic() > copied + settle:
                return None
            time.sleep(0.01)

    def wait_list(self, expected, timeout=harness.PATIENCE):
        """Copies until the list is as expected; returns what was seen last."""
        start = time.monotonic()
        seen = None
        while time.monotonic() - start < timeout:
            seen = self.read_list()
            if seen == expected:
                break
        return seen

    def time_to_redraw(self, action, timeout=2.0):
        """Seconds from the end of action() to the first change of the list's
        pixels on screen, or None."""
        x, y, _, _ = self.geometry()
        area = (x + 16, y + 16, 150, 78)
        before = self.desktop.xlib.snapshot(*area)
        action()
        start = time.monotonic()
        while time.monotonic() - start < timeout:
            if self.desktop.xlib.snapshot(*area) != before:
                return time.monotonic() - start
            time.sleep(0.001)
        return None

    def windows(self):
        return self.desktop.tool("xdotool", "search", "--all", "--pid", str(self.proc.pid), "--onlyvisible",
                                 "--name", "").split()

    def menu(self, downs):
        """Chooses the context menu's entry `downs` down; returns once the menu has gone,
        the entry's work done."""
        x, y = self.list_centre()
        before = set(self.windows())
        self.desktop.tool("xdotool", "mousemove", str(x), str(y), "click", "3")
        menu = harness.wait_until(lambda: [w for w in self.windows() if w not in before], harness.PATIENCE,
                                  "the context menu")[0]
        self.desktop.tool("xdotool", "key", *(["Down"] * downs), "Return")
        harness.wait_until(lambda: menu not in self.windows(), harness.PATIENCE, "the menu to close")

    def plug(self, sysfs, kind, name, node=None):
        getattr(sysfs, kind)(name)   # the kernel's sysfs entry comes first, then the node
        if node is None:
            open(os.path.join(self.dev, name), "w").close()
        else:
            os.mknod(os.path.join(self.dev, name), 0o600 | stat.S_IFCHR, node)

    def unplug(self, sysfs, name):
        sysfs.remove(name)
        os.unlink(os.path.join(self.dev, name))

    def cpu_ticks(self):
        with open(f"/proc/{self.proc.pid}/stat") as f:
            fields = f.read().rpartition(")")[2].split()
        return int(fields[11]) + int(fields[12])   # utime + stime

    def wait_exit(self, timeout=5):
        try:
            out, err = self.proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            out, err = self.proc.communicate()
            return None, err
        return self.proc.returncode, err

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def real_uart():
    """(name, rdev) of a ttyS node that the kernel reports as a real UART."""
    for i in range(64):
        name = f"ttyS{i}"
        try:
            with open(f"/sys/class/tty/{name}/type") as f:
                if int(f.read().strip() or 0) == 0:
                    continue
            info = os.stat("/dev/" + name)
        except (OSError, ValueError):
            continue
        if stat.S_ISCHR(info.st_mode):
            return name, info.st_rdev
    return None, None


def preflight(workdir):
    missing = [tool for tool in TOOLS if not shutil.which(tool)]
    if missing:
        print("FAIL missing tools: " + " ".join(missing), flush=True)
        sys.exit(1)
    if not os.path.isfile(BIN):
        print(f"FAIL no portwatch binary at {BIN} (set BUILD_DIR or PORTWATCH_BIN)", flush=True)
        sys.exit(1)
    if os.geteuid() != 0:
        skip("needs root for a private mount namespace with its own /dev")
    probe = subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c",
                            f"mount -t tmpfs none /dev && mount --bind '{workdir}' /sys/class/tty"],
                           capture_output=True, text=True)
    if probe.returncode != 0:
        skip("cannot mount a tmpfs over /dev in a private mount namespace here: " + probe.stderr.strip())


def scenario(desktop, workdir):
    sysfs = FakeSysfs(os.path.join(workdir, "sys"))
    uart, uart_rdev = real_uart()
    sysfs.virtual("tty0")
    sysfs.virtual("tty1")
    sysfs.serial_core("ttyS1", "serial8250")   # placeholders without hardware
    sysfs.serial_core("ttyS2", "port")
    sysfs.cdc_acm("ttyACM0")
    setup = "touch /dev/tty0 /dev/tty1 /dev/ttyS1 /dev/ttyACM0; "
    top = []
    if uart:
        # A real UART under the serial-base "port" driver, as current kernels link it.
        sysfs.serial_core("ttyS0", "port")
        setup += f"mknod /dev/ttyS0 c {os.major(uart_rdev)} {os.minor(uart_rdev)}; "
        top = ["ttyS0"]
    else:
        print("NOTE: no real UART here; the probe's success path is not exercised end to end", flush=True)

    pw = Portwatch(desktop, sysfs.classdir, setup)
    try:
        seen = pw.wait_list("\n".join(top + ["ttyACM0"]))
        check("first listing keeps real ports only", seen == "\n".join(top + ["ttyACM0"]), repr(seen))

        # The window itself.
        state = desktop.xprop("-id", pw.window, "_NET_WM_STATE")
        check("window is kept above others", "_NET_WM_STATE_ABOVE" in state, state.strip())
        cover = desktop.xlib.plain_window("cover", 1024, 768)
        harness.wait_until(lambda: "IsViewable" in desktop.tool("xwininfo", "-id", str(cover)), harness.PATIENCE,
                           "the cover to be shown")
        desktop.tool("xdotool", "windowactivate", "--sync", str(cover))
        harness.wait_until(lambda: desktop.xprop("-root", "_NET_ACTIVE_WINDOW").split()[-1] == hex(cover),
                           harness.PATIENCE, "the cover to have the focus")
        stacking = desktop.xprop("-root", "_NET_CLIENT_LIST_STACKING").split("#")[-1]
        order = [int(w, 16) for w in stacking.replace(",", " ").split()]
        check("window stays over a full-screen window that has the focus",
              int(pw.window) in order and cover in order and order.index(int(pw.window)) > order.index(cover),
              stacking.strip())
        pw.activate()
        title = desktop.xprop("-id", pw.window, "WM_NAME")
        check("title", title.strip() == 'WM_NAME(STRING) = "devices :"', title.strip())
        icons = harness.window_icons(lambda *a: desktop.tool(*a), pw.window)
        own = harness.png_argb(os.path.join(harness.REPO, "packaging/icons/png/32x32/portwatch.png"))
        opaque = [k for k, p in enumerate(own) if p >> 24 == 0xFF]
        check("the task bar shows portwatch's own icon",
              (32, 32) in icons and len(opaque) > 100 and [icons[(32, 32)][k] for k in opaque] == [own[k] for k in opaque],
              "icon sizes %r" % sorted(icons))
        allowed = desktop.xprop("-id", pw.window, "_NET_WM_ALLOWED_ACTIONS")
        check("window manager offers no maximise", "MAXIMIZE" not in allowed, allowed.strip())
        x, y, w, h = pw.geometry()
        check("size fixed to the list", (w, h) == (182, 110), f"{w}x{h}")
        desktop.xlib.ask_maximise(int(pw.window))
        time.sleep(0.5)  # nothing is to happen: time in which a window that obeys would grow
        check("a maximise request leaves the size alone", pw.geometry()[2:] == (182, 110), str(pw.geometry()))
        check("centred on the screen", abs(x + w / 2 - 512) <= 24 and abs(y + h / 2 - 384) <= 40,
              f"at {x},{y}")

        # Plugging in: new ports go to the bottom as soon as the watcher reads them.
        latencies = []
        names = ["ttyUSB1", "ttyACM1", "ttyUSB7", "ttyACM5", "ttyUSB12", "ttyACM9", "ttyUSB2", "ttyACM3",
                 "ttyUSB5", "ttyUSB3"]
        for i, name in enumerate(names):
            expected = "\n".join(top + ["ttyACM0", name])
            kind = "usb_serial" if "USB" in name else "cdc_acm"
            latencies.append(pw.time_to_redraw(lambda: pw.plug(sysfs, kind, name)))
            seen = pw.wait_list(expected)
            check(f"{name} plugged in shows at the bottom", seen == expected, repr(seen))
            if i < len(names) - 1:
                pw.unplug(sysfs, name)
                seen = pw.wait_list("\n".join(top + ["ttyACM0"]))
                check(f"{name} pulled out goes", seen == "\n".join(top + ["ttyACM0"]), repr(seen))
        pw.plug(sysfs, "cdc_acm", "ttyACM1")
        expected = "\n".join(top + ["ttyACM0", "ttyUSB3", "ttyACM1"])
        seen = pw.wait_list(expected)
        check("a second adapter goes below the first, unsorted", seen == expected, repr(seen))
        pw.menu(2)   # "scan ports"
        expected = "\n".join(top + ["ttyACM0", "ttyACM1", "ttyUSB3"])
        seen = pw.wait_list(expected)
        check("scan ports sorts the list", seen == expected, repr(seen))

        # A tty that is no serial port adds nothing.
        open(os.path.join(pw.dev, "tty5"), "w").close()
        time.sleep(0.4)  # nothing is to happen: time in which a port's node shows in the list
        check("a console node adds nothing", pw.read_list() == expected, repr(pw.read_list()))

        # More events at once than the ring holds: the list is rebuilt whole.
        burst = [f"ttyUSB{n}" for n in range(10, 40)]
        for name in burst:
            sysfs.usb_serial(name)
        for name in burst:
            open(os.path.join(pw.dev, name), "w").close()
        expected = "\n".join(top + ["ttyACM0", "ttyACM1", "ttyUSB3"] + burst)
        seen = pw.wait_list(expected)
        check("a burst of 30 adapters all show, rescanned in order", seen == expected, repr(seen))
        for name in burst:
            pw.unplug(sysfs, name)
        expected = "\n".join(top + ["ttyACM0", "ttyACM1", "ttyUSB3"])
        seen = pw.wait_list(expected)
        check("and all go when pulled out", seen == expected, repr(seen))

        # Pulling out everything.
        for name in (["ttyS0"] if top else []) + ["ttyACM0", "ttyACM1"]:
            pw.unplug(sysfs, name)
        seen = pw.wait_list("ttyUSB3")
        check("one port left", seen == "ttyUSB3", repr(seen))
        pw.unplug(sysfs, "ttyUSB3")
        seen = pw.wait_list(NO_PORTS)
        check("pulling out the only port leaves the notice", seen == NO_PORTS, repr(seen))

        # "clear list", then any tty event brings the notice back.
        pw.plug(sysfs, "usb_serial", "ttyUSB0")
        pw.wait_list("ttyUSB0")
        pw.menu(1)   # "clear list"
        check("clear list empties the list", pw.read_list() is None, repr(pw.read_list()))
        time.sleep(0.3)  # nothing is to happen: time in which the list could refill itself
        check("and it stays empty while nothing happens", pw.read_list() is None)
        open(os.path.join(pw.dev, "tty9"), "w").close()
        seen = pw.wait_list(NO_PORTS)
        check("a non-port event after clearing shows the notice", seen == NO_PORTS, repr(seen))

        # Idle cost: the watcher blocked in select, the window waiting for it
        # or for the user; nothing runs on a clock.
        desktop.tool("xdotool", "mousemove", "0", "0")
        time.sleep(0.5)  # the pointer's leaving is handled before the rest is measured
        hz = os.sysconf("SC_CLK_TCK")
        before = pw.cpu_ticks()
        idle = portwatch_idle.Idle(pw.proc.pid)
        time.sleep(5)  # the rest being measured
        idle.stop()
        used = (pw.cpu_ticks() - before) / hz
        print(f"FIGURE idle CPU over 5 s: {used:.2f} s ({100 * used / 5:.2f} % of one core)", flush=True)
        print(f"FIGURE idle wake-ups over 5 s: {idle.gui} of the window's thread, {idle.others} of the others",
              flush=True)
        check("idle portwatch uses next to no CPU", used / 5 < 0.02, f"{100 * used / 5:.2f} %")
        # A tick of a second or less would wake it five times at least; a stray X event may once.
        check("idle portwatch does not wake up on a tick", idle.gui + idle.others <= 5,
              f"{idle.gui + idle.others} wake-ups")

        shown = [t for t in latencies if t is not None]
        print("FIGURE time from creating the device node to the list redrawn on screen: "
              + ", ".join(f"{1000 * t:.0f} ms" for t in shown)
              + (f"; median {1000 * statistics.median(shown):.0f} ms, max {1000 * max(shown):.0f} ms"
                 if shown else ""), flush=True)
        check("every new device redraws the list within a second",
              len(shown) == len(latencies) and max(shown) < 1.0, str(latencies))

        # "exit" with the watcher blocked in select.
        pw.menu(3)
        rc, err = pw.wait_exit()
        check("exit ends the program with status 0", rc == 0, f"status {rc}")
        check("nothing on stderr about threads or aborts",
              not any(word in err.lower() for word in ("thread", "abort", "terminate")), err.strip())
    finally:
        pw.kill()


def close_by_window_manager(desktop, workdir):
    sysfs = FakeSysfs(os.path.join(workdir, "sys2"))
    sysfs.usb_serial("ttyUSB0")
    pw = Portwatch(desktop, sysfs.classdir, "touch /dev/ttyUSB0; ")
    try:
        seen = pw.wait_list("ttyUSB0")
        check("second run lists the adapter", seen == "ttyUSB0", repr(seen))
        desktop.xlib.close_window(int(pw.window))
        rc, err = pw.wait_exit()
        check("closing the window ends the program with status 0", rc == 0, f"status {rc}")
        check("nothing on stderr about threads or aborts after a close",
              not any(word in err.lower() for word in ("thread", "abort", "terminate")), err.strip())
    finally:
        pw.kill()


def main():
    workdir = tempfile.mkdtemp(prefix="portwatch-e2e-")
    try:
        preflight(workdir)
        desktop = Desktop(workdir)
        try:
            scenario(desktop, workdir)
            close_by_window_manager(desktop, workdir)
        finally:
            desktop.stop()
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    failed = sum(1 for _, ok in results if not ok)
    print(f"{len(results) - failed} passed, {failed} failed", flush=True)
    return 1 if failed or not results else 0


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
