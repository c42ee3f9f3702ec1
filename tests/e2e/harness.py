"""End-to-end harness: the real Lumenwick in Xvfb under openbox, driven like a user.

A test builds a Desktop (one X server with a window manager), starts Lumenwick on it
with its settings in a scratch directory, and plays the serial device on the master
side of a pseudo-terminal (Device). What the user would see is read back through the
program's own means: the window caption, the copy view ("select/copy text") and the
clipboard, the text of a message box (selected and copied with the keyboard), and
screenshots of the screen area.

Needs Xvfb, openbox, xdotool, xclip, xprop and ImageMagick's import; requirements()
tells what is missing so that a test can skip cleanly.

    desktop = Desktop()
    term = Lumenwick(desktop)
    device = Device()
    term.connect(device.path + ":115200")
    device.send(b"hello\\r\\n")
    assert "hello" in term.screen_text()
    term.exit()
"""

import ctypes
import errno
import fcntl
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import termios
import threading
import time
import unicodedata
import tty
import unittest

TOOLS = ["Xvfb", "openbox", "xdotool", "xwininfo", "xclip", "xprop", "import"]
APP_NAME = "Lumenwick"
OFFLINE_CAPTION = "Lumenwick (LINUX)   (build: 20-may-2020)  RC3"


def waiting_caption(port):
    """The caption while the terminal waits to follow a device that went."""
    return OFFLINE_CAPTION + "   waiting for " + port
HERE = os.path.dirname(os.path.abspath(__file__))
# An ALSA configuration whose default device swallows the bell, for runs full of BELs.
SILENT_ALSA = os.path.join(HERE, "alsa", "null.conf")
REPO = os.path.dirname(os.path.dirname(HERE))
TERMINFO_SOURCE = os.path.join(REPO, "terminfo", "lumenwick.terminfo")

# The context menu, top level, as the program shows it; the first two entries and the
# paste entry change with the state. Separators are not listed: keyboard navigation
# skips them, and so do hidden entries.
SUBMENUS = {
    "paste": ["from clipboard", "from text file"],
    "font colour": ["Red", "Green", "Yellow", "Blue", "Magenta", "Cyan", "WHITE", "swap B/W"],
    "dimmable text": ["enabled", "bright #1", "bright #2"],
    "clear/reset": ["graphics layer", "text layer", "ring buffer", "RESET terminal"],
    "diagnostics": ["off", "Rx Data -> console", "VT and GFX codes"],
    "port settings": ["LF starts a new line", "Enter sends CR", "Enter sends LF", "Enter sends CR LF", "local echo",
                      "log text as shown", "log text with times", "log raw bytes", "modem lines in status line",
                      "break length..."],
}

# Warnings that mean the program touched timers or objects from the wrong thread.
QT_THREAD_WARNINGS = re.compile(
    r"QObject::|QBasicTimer|QTimer|Timers cannot|QSocketNotifier|QThread|"
    r"another thread|different thread|QPixmap: It is not safe")


def requirements(extra=()):
    """The tools that are missing, and the program if it has not been built; empty
    when a test can run."""
    missing = [t for t in TOOLS + list(extra) if shutil.which(t) is None]
    if not os.path.isfile(lumenwick_binary()):
        missing.append("the Lumenwick binary (" + lumenwick_binary() + ")")
    return missing


# --- results --------------------------------------------------------------------
# A scenario script records one line per check and ends with the summary line CI reads.

results = []


def check(what, ok, detail=""):
    results.append((what, bool(ok)))
    print(("PASS " if ok else "FAIL ") + what + (": " + detail if detail else ""), flush=True)
    return ok


def summary():
    """Prints the closing line; the exit status fails on a failed check or on none at all."""
    failed = sum(1 for _, ok in results if not ok)
    print("%d passed, %d failed" % (len(results) - failed, failed), flush=True)
    return 1 if failed or not results else 0


def skipped(what="", extra=()):
    """True, after the SKIPPED line that CTest reads, when a tool or the program is missing."""
    missing = requirements(extra)
    if missing:
        print("SKIPPED: " + ("the %s end-to-end tests need " % what if what else "missing ")
              + ", ".join(missing), flush=True)
    return bool(missing)


def run_unittests(what, extra=(), needs_program=True):
    """Runs the unittest cases of the calling script with the closing line CI reads, or
    skips them when a tool or the program is missing (only the tools in `extra` when the
    script does not need the program and its desktop)."""
    if needs_program and skipped(what, extra):
        return 0
    missing = [t for t in extra if shutil.which(t) is None]
    if not needs_program and missing:
        print("SKIPPED: the %s tests need %s" % (what, ", ".join(missing)), flush=True)
        return 0
    program = unittest.main(exit=False, verbosity=2)
    result = program.result
    # A failed case of a table fails its whole test once.
    failed = len({getattr(test, "test_case", test).id() for test, _ in result.failures + result.errors})
    print("%d passed, %d failed" % (max(0, result.testsRun - failed - len(result.skipped)), failed), flush=True)
    return 1 if failed or result.testsRun == 0 else 0


_module_desktop = None


def module_desktop():
    """Starts the one desktop a unittest module shares (call from setUpModule); skips the
    module when a tool or the program is missing."""
    global _module_desktop
    missing = requirements()
    if missing:
        raise unittest.SkipTest("needs " + ", ".join(missing))
    _module_desktop = Desktop()
    return _module_desktop


def stop_module_desktop():
    """The tearDownModule that goes with module_desktop."""
    global _module_desktop
    if _module_desktop:
        _module_desktop.stop()
    _module_desktop = None


class TerminalCase(unittest.TestCase):
    """A test with a fresh Lumenwick on the module's desktop and a device of its own."""

    def setUp(self):
        self.term = Lumenwick(_module_desktop)
        self.device = Device()

    def tearDown(self):
        self.term.kill()
        self.device.close()


def lumenwick_binary():
    if os.environ.get("LUMENWICK_BIN"):
        return os.environ["LUMENWICK_BIN"]
    for build in (os.environ.get("BUILD_DIR"), os.path.join(REPO, "build-e2e"), os.path.join(REPO, "build")):
        if build and os.path.isfile(os.path.join(build, "lumenwick", "Lumenwick")):
            return os.path.join(build, "lumenwick", "Lumenwick")
    return os.path.join(REPO, "build", "lumenwick", "Lumenwick")


# How long a wait for the program or the X server may take on a machine busy with other
# work. Waits return as soon as what they wait for holds, so only a failure takes this long.
PATIENCE = 30.0


def wait_until(predicate, timeout, what, interval=0.05):
    """Polls until `predicate` returns something true and returns it."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError("timed out after %.1f s waiting for %s" % (timeout, what))
        time.sleep(interval)


def window_icons(run, window):
    """The icons a window carries for the task bar (_NET_WM_ICON), as {(width, height):
    [ARGB values]}; `run` is a Desktop's run."""
    out = run("xprop", "-id", str(window), "-notype", "32c", "_NET_WM_ICON")
    numbers = [int(n) for n in re.findall(r"\d+", out.partition("=")[2])]
    icons = {}
    i = 0
    while i + 2 <= len(numbers):
        w, h = numbers[i], numbers[i + 1]
        if w <= 0 or h <= 0 or i + 2 + w * h > len(numbers):
            break
        icons[(w, h)] = numbers[i + 2:i + 2 + w * h]
        i += 2 + w * h
    return icons


def png_argb(path):
    """A PNG's pixels as ARGB values, row by row, the way _NET_WM_ICON holds them."""
    raw = subprocess.run(["convert", path, "-depth", "8", "rgba:-"], capture_output=True, check=True,
                         timeout=30).stdout
    return [(raw[k + 3] << 24) | (raw[k] << 16) | (raw[k + 1] << 8) | raw[k + 2] for k in range(0, len(raw), 4)]


class Image:
    """An RGB screenshot: pixel(x, y) -> (r, g, b)."""

    def __init__(self, width, height, data):
        self.width, self.height, self.data = width, height, data

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return self.data[i], self.data[i + 1], self.data[i + 2]

    def count(self, left, top, width, height, predicate):
        """How many pixels of the rectangle satisfy predicate((r, g, b))."""
        n = 0
        for y in range(max(top, 0), min(top + height, self.height)):
            row = (y * self.width) * 3
            for x in range(max(left, 0), min(left + width, self.width)):
                i = row + x * 3
                if predicate((self.data[i], self.data[i + 1], self.data[i + 2])):
                    n += 1
        return n


def is_black(p):
    return p[0] < 24 and p[1] < 24 and p[2] < 24


def is_highlight(p):
    """The selection colour of menus: a strong blue."""
    return p[2] > 150 and p[2] - p[0] > 80 and p[1] < p[2]


def is_silver(p):
    """The copy view's ground."""
    return all(180 <= c <= 200 for c in p)


def is_green(p):
    return p[1] > 180 and p[0] < 90 and p[2] < 90


class XImage(ctypes.Structure):
    """Xlib's XImage, as far as a reader of its pixels needs it."""
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


class _PixelReader:
    """Reads a rectangle of the screen straight from the X server: a wait that looks at
    the screen again and again would spend most of its time starting import."""

    def __init__(self, display):
        self.x = ctypes.CDLL("libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XGetImage.restype = ctypes.POINTER(XImage)
        self.x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                     ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x.XDestroyImage.argtypes = [ctypes.POINTER(XImage)]
        self.x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        # Xlib's own handler ends the process on an error (a rectangle off the screen):
        # XGetImage is to return nothing instead, and the caller says what it asked for.
        self._ignore_errors = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
        self.x.XSetErrorHandler(self._ignore_errors)
        self.d = self.x.XOpenDisplay(display.encode())
        if not self.d:
            raise RuntimeError("cannot open display " + display)
        self.root = self.x.XDefaultRootWindow(self.d)

    def read(self, left, top, width, height):
        image = self.x.XGetImage(self.d, self.root, left, top, width, height, 0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            raise RuntimeError("XGetImage failed for %dx%d at %d,%d" % (width, height, left, top))
        try:
            info = image.contents
            if info.bits_per_pixel != 32 or info.byte_order != 0:
                raise RuntimeError("unexpected pixel format: %d bits, byte order %d"
                                   % (info.bits_per_pixel, info.byte_order))
            raw = ctypes.string_at(info.data, info.bytes_per_line * height)
        finally:
            self.x.XDestroyImage(image)
        rgb = bytearray(width * height * 3)
        for y in range(height):
            row = raw[y * info.bytes_per_line:y * info.bytes_per_line + width * 4]
            out = y * width * 3
            # Blue, green, red, unused: least significant byte first.
            rgb[out:out + width * 3:3] = row[2::4]
            rgb[out + 1:out + width * 3:3] = row[1::4]
            rgb[out + 2:out + width * 3:3] = row[0::4]
        return Image(width, height, bytes(rgb))

    def close(self):
        self.x.XCloseDisplay(self.d)

    def map_characters(self, text):
        """Gives each character of `text` that no key types a spare key of its own, for
        good: xdotool would otherwise map one for the moment of each key press, and a
        client that learns of the new mapping after the press reads the old key. Returns
        whether the mapping changed."""
        self.x.XDisplayKeycodes.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
        self.x.XGetKeyboardMapping.restype = ctypes.POINTER(ctypes.c_ulong)
        self.x.XGetKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int,
                                               ctypes.POINTER(ctypes.c_int)]
        self.x.XChangeKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                                  ctypes.POINTER(ctypes.c_ulong), ctypes.c_int]
        self.x.XFree.argtypes = [ctypes.c_void_p]
        low, high = ctypes.c_int(), ctypes.c_int()
        self.x.XDisplayKeycodes(self.d, ctypes.byref(low), ctypes.byref(high))
        count = high.value - low.value + 1
        per = ctypes.c_int()
        table = self.x.XGetKeyboardMapping(self.d, low.value, count, ctypes.byref(per))
        rows = [[table[k * per.value + i] for i in range(per.value)] for k in range(count)]
        self.x.XFree(table)
        mapped = {sym for row in rows for sym in row if sym}
        spare = [k for k in range(count - 1, -1, -1) if not any(rows[k])]
        changed = False
        for c in dict.fromkeys(text):
            if ord(c) < 0x80:
                continue
            sym = ord(c) if ord(c) < 0x100 else 0x01000000 | ord(c)
            if sym in mapped or not spare:
                continue
            k = spare.pop(0)
            syms = (ctypes.c_ulong * per.value)(*([sym, sym] + [0] * (per.value - 2)))
            self.x.XChangeKeyboardMapping(self.d, low.value + k, per.value, syms, 1)
            mapped.add(sym)
            changed = True
        self.x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x.XSync(self.d, 0)
        return changed


class Desktop:
    """An X server of its own (on a free display) with openbox."""

    def __init__(self, width=1280, height=1024):
        self.width, self.height = width, height
        self.procs = []
        self._pixel_reader = None
        self.clipboard_owners = []  # before anything can fail: stop() goes through them
        self.workdir = tempfile.mkdtemp(prefix="lumenwick-e2e-")
        read_end, write_end = os.pipe()
        with open(os.path.join(self.workdir, "xvfb.log"), "w") as log:
            xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                     "%dx%dx24" % (width, height), "-nolisten", "tcp"],
                                    pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=log)
        self.procs.append(xvfb)
        os.close(write_end)
        number = b""
        ready, _, _ = select.select([read_end], [], [], 20)
        while ready and not number.endswith(b"\n"):
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        if not number.endswith(b"\n"):
            self.stop()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number.decode().strip()
        self.env = dict(os.environ, DISPLAY=self.display)
        for name in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"):
            self.env.pop(name, None)
        # On a busy machine openbox can take a while: it is waited for as long as it runs
        # (up to a minute), and started again if it ended. A desktop that does not come up
        # says what openbox said and leaves no X server behind.
        log_path = os.path.join(self.workdir, "openbox.log")
        try:
            for attempt in range(3):
                with open(log_path, "a") as log:
                    openbox = subprocess.Popen(["openbox"], env=self.env, stdout=subprocess.DEVNULL, stderr=log)
                self.procs.append(openbox)

                def up():
                    if "_NET_SUPPORTING_WM_CHECK(WINDOW)" in self.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK"):
                        return True
                    return "ended" if openbox.poll() is not None else None
                if wait_until(up, 60, "openbox") is True:
                    break
            else:
                raise RuntimeError("openbox ended three times: " + open(log_path).read()[-2000:])
        except Exception as e:
            said = open(log_path).read()[-2000:]
            self.stop()
            if isinstance(e, TimeoutError):
                raise TimeoutError("%s; openbox %s; it said: %s" % (e, "runs" if openbox.poll() is None
                                                                   else "ended with %s" % openbox.returncode,
                                                                   said)) from e
            raise

    def run(self, *args, timeout=10, check=False, binary=False):
        done = subprocess.run(list(args), env=self.env, capture_output=True, timeout=timeout,
                              text=not binary)
        if check and done.returncode != 0:
            raise RuntimeError("%s failed: %s" % (" ".join(args), done.stderr))
        return done.stdout

    def map_characters(self, text):
        """See _PixelReader.map_characters; the clients get a moment to hear of it."""
        if self._pixel_reader is None:
            self._pixel_reader = _PixelReader(self.display)
        if self._pixel_reader.map_characters(text):
            time.sleep(0.3)

    def xdotool(self, *args, timeout=10):
        return self.run("xdotool", *[str(a) for a in args], timeout=timeout)

    def pointer(self):
        out = self.xdotool("getmouselocation", "--shell")
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return int(values["X"]), int(values["Y"])

    def move_pointer(self, x, y):
        # --sync waits for a motion, and there is none when the pointer is there already.
        if self.pointer() != (x, y):
            self.xdotool("mousemove", "--sync", x, y)

    def click(self, x, y, button=1):
        self.move_pointer(x, y)
        self.xdotool("click", button)

    def screenshot(self, path=None):
        """The whole screen; also saved as PNG when `path` is given."""
        data = self.run("import", "-window", "root", "-depth", "8", "rgb:-", timeout=30, binary=True)
        if len(data) != self.width * self.height * 3:
            raise RuntimeError("screenshot has %d bytes" % len(data))
        if path:
            self.run("import", "-window", "root", path, timeout=30)
        return Image(self.width, self.height, data)

    def pixels(self, left, top, width, height):
        """A rectangle of the screen as an Image whose (0, 0) is its top left corner;
        cheap enough to poll."""
        if self._pixel_reader is None:
            self._pixel_reader = _PixelReader(self.display)
        return self._pixel_reader.read(left, top, width, height)

    def clipboard(self):
        done = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=self.env,
                              capture_output=True, timeout=5)
        return done.stdout.decode("utf-8", "replace") if done.returncode == 0 else None

    def set_clipboard(self, text):
        """Owns the clipboard with `text` until a program takes it over."""
        proc = subprocess.Popen(["xclip", "-quiet", "-i", "-selection", "clipboard"], env=self.env,
                                stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        proc.stdin.write(text.encode())
        proc.stdin.close()
        self.clipboard_owners.append(proc)
        wait_until(lambda: self.clipboard() == text, PATIENCE, "the clipboard to hold the sentinel")

    def stop(self):
        if self._pixel_reader:
            self._pixel_reader.close()
            self._pixel_reader = None
        for proc in self.clipboard_owners:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        shutil.rmtree(self.workdir, ignore_errors=True)


class Device:
    """The serial device: the master side of a pseudo-terminal. The terminal opens the
    slave by its path. The harness keeps a slave descriptor of its own, so that the
    master does not read EIO before the terminal has connected."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        os.set_blocking(self.master, False)
        self.path = os.ttyname(self.slave)
        self.received = bytearray()

    def send(self, data):
        if isinstance(data, str):
            data = data.encode("latin-1")
        while data:
            try:
                n = os.write(self.master, data)
                data = data[n:]
            except BlockingIOError:
                select.select([], [self.master], [], 0.1)

    def _pump(self, timeout):
        ready, _, _ = select.select([self.master], [], [], timeout)
        if not ready:
            return False
        try:
            chunk = os.read(self.master, 4096)
        except (BlockingIOError, InterruptedError):
            return False
        except OSError as e:
            if e.errno == errno.EIO:
                time.sleep(timeout)
                return False
            raise
        self.received += chunk
        return bool(chunk)

    def read(self, quiet=0.3, limit=5.0, at_least=0):
        """Everything that arrives until the line has been quiet for `quiet` seconds. With
        `at_least`, that many bytes are waited for first (up to `limit` or PATIENCE,
        whichever is longer), so that a terminal slow to send is not taken for one that
        has finished."""
        start = len(self.received)
        deadline = time.monotonic() + max(limit, PATIENCE)
        while len(self.received) - start < at_least and time.monotonic() < deadline:
            self._pump(0.05)
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline and self._pump(quiet):
            pass
        return bytes(self.received[start:])

    def expect(self, pattern, timeout=PATIENCE):
        """Waits until the bytes received (since the last take()) match `pattern`
        (bytes or compiled regex); returns the match."""
        regex = pattern if hasattr(pattern, "search") else re.compile(re.escape(pattern))
        deadline = time.monotonic() + timeout
        while True:
            m = regex.search(self.received)
            if m:
                return m
            if time.monotonic() > deadline:
                raise TimeoutError("device did not receive %r; got %r" % (regex.pattern, bytes(self.received)))
            self._pump(0.05)

    def sync(self, timeout=PATIENCE):
        """Returns once the terminal has taken in everything sent before: it answers the
        status request (ESC[5n) only when it has read that far. The answer is not kept in
        what was received."""
        start = len(self.received)
        self.send(b"\x1b[5n")
        deadline = time.monotonic() + timeout
        while True:
            at = self.received.find(b"\x1b[0n", start)
            if at >= 0:
                del self.received[at:at + 4]
                return
            if time.monotonic() > deadline:
                raise TimeoutError("no answer to the status request; got %r" % bytes(self.received[start:]))
            self._pump(0.05)

    def take(self):
        """Returns and forgets what was received so far."""
        self._pump(0)
        data = bytes(self.received)
        self.received.clear()
        return data

    def unplug(self):
        """The device goes away: both ends close, the slave's node vanishes."""
        for fd in (self.master, self.slave):
            if fd >= 0:
                os.close(fd)
        self.master = self.slave = -1

    def close(self):
        self.unplug()


class BoardProgram:
    """A program of the board's (a shell, a pager) at the far end of the Device's line.
    It runs on a pseudo-terminal of its own, its controlling terminal, 80 x 24 with
    TERM=lumenwick from our terminfo source; a relay thread copies bytes between that
    terminal and the Device in both directions, as a serial cable would, and keeps what
    the program sent for failure reports. Start it once the terminal has connected:
    opening the line flushes what waits on it."""

    def __init__(self, device, argv, workdir, env=None):
        terminfo = os.path.join(workdir, "terminfo")
        if not os.path.isdir(terminfo):
            done = subprocess.run(["tic", "-x", "-o", terminfo, TERMINFO_SOURCE], capture_output=True, text=True)
            if done.returncode != 0:
                raise RuntimeError("tic failed: " + done.stderr)
        self.device = device
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
        run_env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TERM": "lumenwick", "TERMINFO": terminfo,
                   "HOME": workdir, "LANG": "C", "LC_ALL": "C"}
        run_env.update(env or {})

        def controlling_terminal():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        self.proc = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=slave, env=run_env, cwd=workdir,
                                     preexec_fn=controlling_terminal, close_fds=True)
        os.close(slave)
        self.from_program = bytearray()
        self.program_open = True
        self.stopping = False
        self.thread = threading.Thread(target=self._relay, daemon=True)
        self.thread.start()

    def _relay(self):
        while not self.stopping:
            fds = [self.device.master] + ([self.master] if self.program_open else [])
            ready, _, _ = select.select(fds, [], [], 0.1)
            for fd in ready:
                try:
                    data = os.read(fd, 4096)
                except BlockingIOError:
                    continue
                except OSError:
                    # EIO: the other side is closed (the program has ended).
                    if fd == self.master:
                        self.program_open = False
                    continue
                if fd == self.master:
                    self.from_program += data
                    self.device.send(data)
                elif self.program_open:
                    os.write(self.master, data)

    def wait(self, timeout):
        """The program's exit status, or None when it is still running after `timeout`."""
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        self.stopping = True
        self.thread.join(2)
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        if self.master >= 0:
            os.close(self.master)
            self.master = -1


CONNECT_MARKER = re.compile("^\u2500\u2500 .* connected at [0-2][0-9]:[0-5][0-9]:[0-5][0-9] \u2500\u2500$")


def cells_of(c):
    """How many cells a character takes: two for East Asian wide ones, none for marks."""
    if unicodedata.combining(c) or unicodedata.category(c) in ("Mn", "Me") or c == "\u200b":
        return 0
    return 2 if unicodedata.east_asian_width(c) in ("W", "F") else 1


def screen_rows(copy_view_text, rows=24):
    """The last `rows` rows of the screen in the copy view's text: the view joins the rows
    the autowrap continued into one line (each 80 columns but the last) and stands a
    marker line at each connect, neither of which is a row of the screen."""
    out = []
    for line in copy_view_text.split("\n"):
        if CONNECT_MARKER.match(line):
            continue
        if not line:
            out.append("")
        row, width = "", 0
        for c in line:
            w = cells_of(c)
            # A wide character that does not fit in the row's last column begins the next.
            if width + w > 80:
                out.append(row.rstrip(" "))
                row, width = "", 0
            row += c
            width += w
        if row:
            out.append(row.rstrip(" "))
    return out[-rows:]


class Lumenwick:
    """The program under test, with its settings in a scratch directory."""

    def __init__(self, desktop, config=None, env=None, binary=None, at_start=None, files=None):
        """`config`: text of a Lumenwick.cfg to start with (default: none, a first run);
        `files`: other files of the settings folder, by name.
        `at_start(self)` runs once the program is started, before its main window is
        looked for: for message boxes that start-up shows."""
        self.desktop = desktop
        self.workdir = tempfile.mkdtemp(prefix="lumenwick-run-", dir=desktop.workdir)
        self.config_dir = os.path.join(self.workdir, "config")
        os.makedirs(self.config_dir)
        if config is not None:
            with open(os.path.join(self.config_dir, "Lumenwick.cfg"), "w") as f:
                f.write(config)
        for name, text in (files or {}).items():
            with open(os.path.join(self.config_dir, name), "w") as f:
                f.write(text)
        self.stdout_path = os.path.join(self.workdir, "stdout.txt")
        self.stderr_path = os.path.join(self.workdir, "stderr.txt")
        run_env = dict(desktop.env, XDG_CONFIG_HOME=self.config_dir, HOME=self.workdir)
        run_env.update(env or {})
        self.binary = binary or lumenwick_binary()
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.proc = subprocess.Popen([self.binary], env=run_env, cwd=self.workdir,
                                         stdout=out, stderr=err, stdin=subprocess.DEVNULL)
        self._settled = False
        self.window = None
        if at_start:
            at_start(self)
        self.window = self._find_main_window()
        self.activate()

    # --- windows -------------------------------------------------------------

    def windows(self, name=None, visible=True):
        """Ids of this program's windows, optionally those whose name matches."""
        args = ["search", "--all", "--pid", self.proc.pid]
        if visible:
            args.append("--onlyvisible")
        args += ["--name", name or ""]
        return [int(w) for w in self.desktop.xdotool(*args).split()]

    def _find_main_window(self):
        def found():
            if self.proc.poll() is not None:
                raise RuntimeError("Lumenwick exited with %s: %s" % (self.proc.returncode, self.stderr()))
            ids = self.windows(r"Lumenwick \(LINUX\)", visible=False)
            return ids[0] if ids else None
        return wait_until(found, 20, "the main window")

    def geometry(self, window=None):
        """(x, y, width, height) of the window's inside on the screen. From xwininfo: under
        openbox, xdotool's getwindowgeometry counts the title bar and the border twice."""
        info = self.desktop.run("xwininfo", "-id", str(window or self.window))

        def field(name):
            return int(re.search(name + r":\s+(-?\d+)", info).group(1))
        return (field("Absolute upper-left X"), field("Absolute upper-left Y"),
                field("Width"), field("Height"))

    def active_window(self):
        out = self.desktop.xdotool("getactivewindow").strip()
        return int(out) if out.isdigit() else None

    def activate(self, window=None):
        """Raises the window and gives it the keyboard. The main window starts minimised;
        its first activation centres it, so wait until it stands still."""
        window = window or self.window
        self.desktop.xdotool("windowactivate", "--sync", window)
        wait_until(lambda: self.active_window() == window, PATIENCE, "window %d to be active" % window)
        if window == self.window and self._settled:
            return
        last = [None]

        def settled():
            now = self.geometry(window)
            same = now == last[0]
            last[0] = now
            return same
        wait_until(settled, PATIENCE, "the window to settle", interval=0.15)
        if window == self.window:
            self._settled = True

    def title(self):
        return self.desktop.xdotool("getwindowname", self.window).rstrip("\n")

    def wait_title(self, expected, timeout=PATIENCE):
        try:
            return wait_until(lambda: self.title() == expected, timeout, "caption %r" % expected)
        except TimeoutError:
            raise TimeoutError("caption is %r, expected %r" % (self.title(), expected))

    def wait_window(self, name, timeout=PATIENCE):
        """A visible window of this program whose name matches the regex `name`."""
        def found():
            ids = [w for w in self.windows(name) if w != self.window]
            return ids[-1] if ids else None
        try:
            return wait_until(found, timeout, "a window named %r" % name)
        except TimeoutError as e:
            # Say what there was instead: a window that is there but not shown, or another.
            seen = []
            for w in self.windows(visible=False):
                shown = w in self.windows()
                seen.append("%d %r%s" % (w, self.desktop.xdotool("getwindowname", w).strip(),
                                         "" if shown else " (not shown)"))
            raise TimeoutError("%s; the program's windows: %s" % (e, ", ".join(seen) or "none"))

    def wait_gone(self, window, timeout=PATIENCE):
        wait_until(lambda: window not in self.windows(), timeout, "window %d to close" % window)

    # --- keyboard and mouse ----------------------------------------------------

    def key(self, *keys, window=None):
        """Presses keys (xdotool names, e.g. "Return", "ctrl+a") in the given window,
        the main window by default, through the X test extension."""
        window = window or self.window
        if self.active_window() != window:
            self.activate(window)
        self.desktop.xdotool("key", "--delay", "40", *keys)

    def type(self, text, window=None):
        window = window or self.window
        self.desktop.map_characters(text)
        if self.active_window() != window:
            self.activate(window)
        self.desktop.xdotool("type", "--delay", "30", text)

    def cell_size(self):
        """Pixel size of a character cell: the screen area is 80 by 24 cells below a
        status line of 14 pixels and inside a 2-pixel frame."""
        _, _, width, height = self.geometry()
        return (width - 4) // 80, (height - 20) // 24

    def screen_origin(self):
        """Screen coordinates of the top left pixel of cell (1, 1)."""
        x, y, _, _ = self.geometry()
        return x + 2, y + 18

    def cell_point(self, column, row):
        """Screen coordinates of the middle of a cell (1-based)."""
        ox, oy = self.screen_origin()
        w, h = self.cell_size()
        return ox + (column - 1) * w + w // 2, oy + (row - 1) * h + h // 2

    def click(self, column, row, button=1):
        self.desktop.click(*self.cell_point(column, row), button=button)

    # --- the context menu ------------------------------------------------------

    def menu_entries(self, connected=None, logging=False, pasting=False):
        if connected is None:
            connected = self.title() != OFFLINE_CAPTION
        return ["DISCONNECT" if connected else "CONNECT",
                "STOP logging" if logging else "LOG to file",
                "select/copy text",
                "CANCEL paste" if pasting else "paste",
                "screen font", "font colour", "dimmable text", "clear/reset", "diagnostics", "exit",
                "Lumenwick  -  VT terminal with graphics", "save picture", "copy picture", "UTF-8",
                "port settings", "traffic view", "send file...", "receive file..."]

    def choose(self, *path, connected=None, logging=False, pasting=False, at=(40, 12)):
        """Opens the context menu with a right click on the screen area and chooses an
        entry by its text, e.g. choose("clear/reset", "graphics layer"); the menu is
        walked with the keyboard. `connected` defaults to what the caption says;
        `logging` and `pasting` are the caller's to tell."""
        entries = self.menu_entries(connected, logging, pasting)
        if path[0] not in entries:
            raise ValueError("%r is not in the menu %r" % (path[0], entries))
        before = set(self.windows())
        if self.active_window() != self.window:
            self.activate()
        self.click(*at, button=3)
        menu = wait_until(lambda: [w for w in self.windows() if w not in before], PATIENCE,
                          "the context menu")[0]
        self.desktop.xdotool("key", "--delay", "60", *["Down"] * (entries.index(path[0]) + 1))
        target = menu
        if len(path) > 1:
            self.desktop.xdotool("key", "Right")  # opens the submenu on its first entry
            target = wait_until(lambda: [w for w in self.windows() if w not in before and w != menu], PATIENCE,
                                "the submenu")[0]
            self.desktop.xdotool("key", "--delay", "60", *["Down"] * SUBMENUS[path[0]].index(path[1]))
        # The entry is taken with a click on it, not with Return: the program would
        # see the release of the Return key once the menu has gone.
        self._click_highlighted(target)
        wait_until(lambda: menu not in self.windows(), PATIENCE, "the menu to close")

    def _click_highlighted(self, menu):
        x, y, width, height = self.geometry(menu)

        def highlighted_rows():
            shot = self.desktop.screenshot()
            rows = [row for row in range(y, y + height)
                    if shot.count(x, row, width, 1, is_highlight) > width // 2]
            return rows or None
        rows = wait_until(highlighted_rows, PATIENCE, "a highlighted menu entry", interval=0.1)
        self.desktop.click(x + width // 3, (rows[0] + rows[-1]) // 2)

    # --- dialogs ---------------------------------------------------------------

    def connect_prompt(self, answer=None):
        """Chooses CONNECT, reads the text the prompt offers, then types `answer` and
        presses Return (or presses Escape when `answer` is None). Returns the text
        that was offered."""
        self.choose("CONNECT")
        dialog, offered = self.read_connect_prompt()
        if answer is None:
            self.key("Escape", window=dialog)
        else:
            self.key("ctrl+a", window=dialog)
            self.type(answer, window=dialog)
            self.key("Return", window=dialog)
        self.wait_gone(dialog)
        return offered

    def read_connect_prompt(self):
        """The open CONNECT prompt and the text it offers; the prompt stays open."""
        dialog = self.wait_window("^CONNECT$")
        self.activate(dialog)
        self.desktop.set_clipboard("\x01sentinel\x01")
        self.key("ctrl+a", "ctrl+c", window=dialog)
        offered = wait_until(lambda: (lambda c: c if c != "\x01sentinel\x01" else None)(self.desktop.clipboard()),
                             PATIENCE, "the prompt's text on the clipboard")
        return dialog, offered

    def connect(self, answer):
        """CONNECT through the prompt; returns the text the prompt offered."""
        return self.connect_prompt(answer)

    def message_box(self, timeout=PATIENCE):
        """The id of the open message box (titled with the program's name)."""
        return self.wait_window("^%s$" % APP_NAME, timeout)

    def answer_file_dialog(self, path):
        """Types the full path into the file dialog's name field and presses Return."""
        # By its title: a tooltip or a menu still on its way out is a window too.
        dialog = self.wait_window("^(Save As|Open)$")
        self.activate(dialog)
        self.key("ctrl+a", window=dialog)
        self.type(path, window=dialog)
        self.key("Return", window=dialog)
        self.wait_gone(dialog)

    def read_message(self, timeout=PATIENCE, close=True, back_to_window=True):
        """The text of the open message box, with its line breaks as "\\n", copied
        the way a user would: click into the text, select all, copy. The box is then
        closed with Return, and the main window activated unless `back_to_window` is
        false (a dialog that comes after the box has the keyboard then)."""
        box = self.message_box(timeout)
        self.activate(box)
        sentinel = "\x01sentinel\x01"
        self.desktop.set_clipboard(sentinel)
        x, y, width, height = self.geometry(box)
        text = None
        # The text sits above the button row; try a few points in it.
        for fx, fy in ((0.5, 0.3), (0.3, 0.2), (0.5, 0.45), (0.2, 0.35)):
            self.desktop.click(x + int(width * fx), y + int(height * fy))
            self.key("ctrl+a", "ctrl+c", window=box)
            try:
                text = wait_until(lambda: (lambda c: c if c not in (None, sentinel) else None)(
                    self.desktop.clipboard()), 3, "the message on the clipboard")
                break
            except TimeoutError:
                continue
        if close:
            self.key("Return", window=box)
            self.wait_gone(box)
            if back_to_window:
                self.activate()
        if text is None:
            raise RuntimeError("could not copy the message box's text")
        return text

    def copy_view_shown(self):
        """True when the copy view covers the screen area: its silver ground over most of it
        (a screen whose own background is mostly silver would be taken for it)."""
        left, top, width, height = self.screen_area()
        shot = self.desktop.pixels(left, top, width, height)
        points = [(x, y) for y in range(0, height, 7) for x in range(0, width, 7)]
        return sum(1 for x, y in points if is_silver(shot.pixel(x, y))) > len(points) // 2

    def open_copy_view(self):
        """Chooses "select/copy text" and waits until the view is seen over the screen."""
        self.choose("select/copy text")
        wait_until(self.copy_view_shown, PATIENCE, "the copy view to open")

    def close_copy_view(self):
        """Return, and the character screen seen again: the next picture is the screen's."""
        self.key("Return")
        wait_until(lambda: not self.copy_view_shown(), PATIENCE, "the copy view to close")

    def copy_view_text(self):
        """Everything the copy view holds: the history, then the 24 screen rows."""
        self.open_copy_view()
        sentinel = "\x01sentinel\x01"
        self.desktop.set_clipboard(sentinel)
        self.key("ctrl+a", "ctrl+c")
        try:
            text = wait_until(lambda: (lambda c: c if c != sentinel else None)(self.desktop.clipboard()),
                              PATIENCE, "the copy view's text on the clipboard")
        except BaseException:
            self.key("Return")  # closes the view; the failure is the copy's
            raise
        self.close_copy_view()
        return text

    def screen_text(self):
        """The 24 screen rows as the copy view shows them (trailing blanks removed); the
        history the view holds above them is left out."""
        return "\n".join(screen_rows(self.copy_view_text()))

    def wait_screen_text(self, needle, timeout=PATIENCE):
        """Reads the screen until it contains `needle`; returns the text."""
        last = [""]

        def found():
            last[0] = self.screen_text()
            return last[0] if needle in last[0] else None
        try:
            return wait_until(found, timeout, "%r on the screen" % needle, interval=0.2)
        except TimeoutError:
            raise TimeoutError("%r not on the screen:\n%s" % (needle, last[0]))

    # --- pictures ----------------------------------------------------------------

    def screen_area(self):
        """(left, top, width, height) of the 80 x 24 character area on the screen."""
        ox, oy = self.screen_origin()
        w, h = self.cell_size()
        return ox, oy, 80 * w, 24 * h

    def cell_rect(self, column, row, columns=1, rows=1):
        ox, oy = self.screen_origin()
        w, h = self.cell_size()
        return ox + (column - 1) * w, oy + (row - 1) * h, columns * w, rows * h

    def screenshot(self, path=None):
        return self.desktop.screenshot(path)

    # --- the end ---------------------------------------------------------------

    def stdout(self):
        with open(self.stdout_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def stderr(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def thread_warnings(self):
        return [line for line in self.stderr().splitlines() if QT_THREAD_WARNINGS.search(line)]

    def exit(self, timeout=10):
        """Chooses "exit" and returns the exit status."""
        self.choose("exit")
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise

    def kill(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def running(self):
        return self.proc.poll() is None
