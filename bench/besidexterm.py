#!/usr/bin/env python3
"""Lumenwick beside xterm, urxvt and st in one run: the rate at which each takes a flood,
CPU at the line rate, CPU at rest (beside a yardstick: a minimal Qt window with the same
repaints as an idle terminal), the time a cursor position report takes, and resident
memory, printed side by side with Lumenwick's ratio to each.

Each program gets an X server of its own (Xvfb with openbox, as the end-to-end tests
use), and the CPU of that server is counted with the program's: xterm has its server
draw the glyphs of a core font, Lumenwick sends finished pixels. Every terminal is fed
the same bytes by this script playing the device on a pseudo-terminal, with no process
between the script and the terminal, so that a cursor report is timed the same way for
all: from the moment ESC [ 6 n is written to the moment the whole answer is read.

- Lumenwick opens the slave side by its path through its CONNECT prompt; the script
  writes to and reads from the master side.
- st opens the slave side by its path too, as a serial line (-l PATH RATE; it sets the
  line raw with stty, as for a serial port). Its print-screen command writes to its
  I/O file (-o); the copy of everything received that -o also starts is switched off
  (ESC [ 4 i) before any figure is taken.
- xterm is handed the master side of a pseudo-terminal in its slave mode (-S), and
  urxvt through -pty-fd: each reads the device's bytes straight from it and writes its
  answers back to it; the script writes to and reads from the slave side (raw, no echo).

The peers run as installed, with their default settings (fonts, scrollback, scroll bar);
only the size (80 x 24), the title and where the print-screen command writes are set.
A peer that is not installed is named in the output and left out.

The run:
1. the stream, every terminal at once: 70-column text lines with colour changes at 46080
   bytes a second (460800 baud), a cursor query after every eighth line; CPU of each
   terminal and its server from the first byte to the last answer; then resident
   memory, and whether any byte was lost: every query answered, and the screen's 24 rows
   equal to the last 24 lines sent (Lumenwick's read through its copy view, the peers'
   through their print-screen command);
   then Lumenwick alone takes the stream again with its traffic view closed and then
   open (the view drawing the line's bytes as they pass), in turn (2 rounds, --short 1):
   CPU own + X server of each, and the view's cost as the difference;
2. the flood, each terminal alone while the others rest: 13.3 MB of lines of 70 to 80
   columns with colour changes written into the terminal's line as fast as it reads
   (as a board on native USB sends), then one cursor query; the time from the first
   byte to the answer, MB/s, CPU of the terminal and its server over that time, and
   again whether any byte was lost (the answer names where the last line ends, and the
   screen shows the last 24 lines). In rounds, the terminals in turn (5, --short 3):
   the fast ones take it in a fraction of a second, where one busy moment of the
   shared machine shows, so the median of the rounds is printed with the extremes;
   Then Lumenwick alone takes a flood of UTF-8 text with its port's "UTF-8" entry on
   (the same lines, their words drawn from characters of one, two and three bytes, each
   one cell wide), in as many rounds, between rounds of the ASCII flood again: its rate
   beside the ASCII flood's of the same rounds, and the same checks;
3. silence on every line, then CPU over the idle measurement, the yardstick's too;
4. cursor reports on the idle terminals, one request at a time, in turn, each terminal
   resting at least half a second between its requests.

The machine is shared, so the load average at the start of each phase and the CPU that
other processes used during each phase are printed too: a busy machine shows in them.
Figures are printed, never judged; the exit status is non-zero only when the run itself
broke (an X server or a terminal did not start, a terminal died, a pseudo-terminal
failed).

    python3 bench/besidexterm.py           # full: 60 s stream, 5 flood rounds, 60 s silent, 60 s idle, 100 requests
    python3 bench/besidexterm.py --short   # for CI: 10 s stream, 3 flood rounds, 60 s silent, 10 s idle, 40 requests

Lumenwick is the binary the end-to-end tests find (LUMENWICK_BIN, BUILD_DIR, build-e2e/,
build/), or the one given with --lumenwick; the yardstick is bench/idleyardstick of the
same build folder, or the one given with --yardstick.
"""

import argparse
import os
import random
import re
import select
import shutil
import signal
import statistics
import subprocess
import sys
import time
import tty

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "e2e"))
import harness  # noqa: E402
import procstat  # noqa: E402

BAUD = 460800
RATE = BAUD // 10  # bytes a second: 8 data bits, a start and a stop bit
COLUMNS = 70
QUERY_EVERY = 8
QUERY = b"\x1b[6n"
CPR = re.compile(rb"\x1b\[(\d+);(\d+)R")
PRINTABLE = bytes(range(0x21, 0x7F))
TITLE = "besidexterm"
YARDSTICK_TITLE = "idleyardstick"
FLOOD_BYTES = 13300000
FLOOD_COLUMNS = (70, 80)
FLOOD_PIECE = 65536
MB = 1e6


class Broken(Exception):
    """The run itself failed: no figures can be had."""


class Stalled(Exception):
    """A flood was not taken within its time limit."""


# --- the bytes ---------------------------------------------------------------------


def sgr(rng):
    return b"\x1b[%d;%dm" % (rng.choice([0, 1, 4, 7]), rng.randint(30, 37))


def make_stream(seconds, seed=15):
    """The stream, its text lines, and the offset just past each cursor query in it.
    Each line is exactly COLUMNS characters, starts with its number, ends in a printable
    character and carries colour changes between its words; the last line has no line
    end, so the screen then shows exactly the last 24 lines."""
    rng = random.Random(seed)
    total = int(seconds * RATE)
    out = bytearray()
    lines = []
    queries = []
    while len(out) < total:
        text = bytearray(b"%07d" % len(lines))
        while len(text) < COLUMNS - 1:
            text += b" " + bytes(rng.choice(PRINTABLE) for _ in range(rng.randint(1, 9)))
        text = bytes(text[:COLUMNS - 1]) + bytes([rng.choice(PRINTABLE)])
        lines.append(text.decode("ascii"))
        for i, word in enumerate(text.split(b" ")):
            if i:
                out += b" "
            if rng.random() < 0.3:
                out += sgr(rng)
            out += word
        out += b"\x1b[0m"
        if len(lines) % QUERY_EVERY == 0:
            out += QUERY
            queries.append(len(out))
        out += b"\r\n"
    return bytes(out[:-2]), lines, queries


def make_flood(size, seed=27, kinds=1021):
    """At least `size` bytes of numbered lines, 70 to 80 columns wide, with colour
    changes between their words as in the stream, and the text lines. The words after a
    line's number come from `kinds` random tails (drawn at random for each line), which
    keeps making 13 MB quick; the numbers make every line different. The last line has
    no line end."""
    rng = random.Random(seed)
    tails = []
    for _ in range(kinds):
        width = rng.randint(*FLOOD_COLUMNS) - 7  # after the 7-digit number
        text = bytearray()
        while len(text) < width - 1:
            text += b" " + bytes(rng.choice(PRINTABLE) for _ in range(rng.randint(1, 9)))
        text = bytes(text[:width - 1]) + bytes([rng.choice(PRINTABLE)])
        coloured = bytearray()
        for word in text.split(b" ")[1:]:
            coloured += b" "
            if rng.random() < 0.3:
                coloured += sgr(rng)
            coloured += word
        tails.append((text.decode("ascii"), bytes(coloured) + b"\x1b[0m\r\n"))
    out = bytearray()
    lines = []
    while len(out) < size:
        text, coloured = tails[rng.randrange(kinds)]
        number = b"%07d" % len(lines)
        if rng.random() < 0.3:
            out += sgr(rng)
        out += number + coloured
        lines.append(number.decode("ascii") + text)
    return bytes(out[:-2]), lines


# Characters for the UTF-8 flood: a third ASCII, a third of two bytes (Latin, Greek,
# Cyrillic), a third of three (arrows, symbols, box drawing); all one cell wide.
UTF8_WORDS = ([chr(c) for c in range(0x21, 0x7F)] +
              [chr(c) for c in list(range(0xC0, 0x100)) + list(range(0x391, 0x3AA)) + list(range(0x410, 0x430))] +
              [chr(c) for c in list(range(0x2190, 0x21A0)) + list(range(0x2500, 0x2550)) + list(range(0x25A0, 0x25B0))])


def make_utf8_flood(size, seed=31, kinds=1021):
    """As make_flood, with words of UTF-8 characters; the lines come back as text."""
    rng = random.Random(seed)
    ascii_, two, three = UTF8_WORDS[:94], [c for c in UTF8_WORDS if 0x80 <= ord(c) < 0x800], \
        [c for c in UTF8_WORDS if ord(c) >= 0x800]

    def char():
        return rng.choice((ascii_, two, three)[rng.randrange(3)])
    tails = []
    for _ in range(kinds):
        width = rng.randint(*FLOOD_COLUMNS) - 7
        text = ""
        while len(text) < width - 1:
            text += " " + "".join(char() for _ in range(rng.randint(1, 9)))
        text = text[:width - 1] + char()
        coloured = bytearray()
        for word in text.split(" ")[1:]:
            coloured += b" "
            if rng.random() < 0.3:
                coloured += sgr(rng)
            coloured += word.encode("utf-8")
        tails.append((text, bytes(coloured) + b"\x1b[0m\r\n"))
    out = bytearray()
    lines = []
    while len(out) < size:
        text, coloured = tails[rng.randrange(kinds)]
        number = b"%07d" % len(lines)
        if rng.random() < 0.3:
            out += sgr(rng)
        out += number + coloured
        lines.append(number.decode("ascii") + text)
    return bytes(out[:-2]), lines


class Line:
    """The device side of one terminal: the descriptor the script writes to and reads
    the terminal's answers from (non-blocking)."""

    def __init__(self, name, fd):
        self.name = name
        self.fd = fd
        os.set_blocking(fd, False)

    def drain(self):
        got = bytearray()
        while True:
            try:
                chunk = os.read(self.fd, 65536)
            except (BlockingIOError, InterruptedError):
                break
            except OSError as e:
                raise Broken("%s's pseudo-terminal failed: %s" % (self.name, e))
            if not chunk:
                raise Broken("%s's pseudo-terminal was closed" % self.name)
            got += chunk
        return bytes(got)

    def write(self, data):
        try:
            return os.write(self.fd, data)
        except BlockingIOError:
            return 0
        except OSError as e:
            raise Broken("%s's pseudo-terminal failed: %s" % (self.name, e))

    def send(self, data, timeout=10.0):
        """Writes all of `data`, waiting for room."""
        deadline = time.monotonic() + timeout
        while data:
            n = self.write(data)
            data = data[n:]
            if data:
                if time.monotonic() > deadline:
                    raise Broken("%s takes no bytes" % self.name)
                select.select([], [self.fd], [], 0.05)

    def answer(self, timeout):
        """The first cursor report that arrives within `timeout`, or None."""
        got = bytearray()
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                got += self.drain()
                found = CPR.search(got)
                if found:
                    return found

    def request(self, timeout):
        """Writes one cursor query and returns the seconds until the whole answer was
        read, or None when none came within `timeout`."""
        self.drain()
        sent = time.monotonic()
        while not self.write(QUERY):
            if time.monotonic() - sent > timeout:
                return None
            select.select([], [self.fd], [], 0.01)
        sent = time.monotonic()
        if self.answer(timeout) is None:
            return None
        return time.monotonic() - sent


# --- measuring ---------------------------------------------------------------------


def cpu_seconds(pid):
    """CPU time the process has used, all its threads (ended ones too), to the
    nanosecond: read from the process's CPU clock, since the 10 ms ticks of /proc would
    make a figure at rest over ten seconds no finer than 0.1 %."""
    return time.clock_gettime(((~pid) << 3) | 2)  # the clock id of a process's CPU time


class CpuMeter:
    """CPU time of a process over a stretch of wall-clock time."""

    def __init__(self, pid):
        self.pid = pid
        self.cpu0 = cpu_seconds(pid)
        self.wall0 = time.monotonic()

    def stop(self):
        self.cpu = cpu_seconds(self.pid) - self.cpu0
        self.wall = time.monotonic() - self.wall0
        self.percent = 100.0 * self.cpu / self.wall


def machine_busy_seconds():
    """CPU seconds the whole machine has spent not idle, summed over its cores."""
    with open("/proc/stat") as f:
        fields = [int(v) for v in f.readline().split()[1:]]
    idle = fields[3] + fields[4]  # idle and iowait
    return (sum(fields[:8]) - idle) / procstat.TICKS


class Phase:
    """CPU of every process of the run, and of the whole machine, over one phase. Each
    process can be stopped on its own (a terminal whose stream is done)."""

    def __init__(self, pids):
        self.meters = {key: CpuMeter(pid) for key, pid in pids.items()}
        self.busy0 = machine_busy_seconds()
        self.wall0 = time.monotonic()
        self.load = loadavg()

    def stop(self, *keys):
        for key in keys or self.meters:
            meter = self.meters[key]
            if not hasattr(meter, "percent"):
                try:
                    meter.stop()
                except OSError:
                    raise Broken("%s ended during the run" % key)
        if not keys:
            self.wall = time.monotonic() - self.wall0
            busy = machine_busy_seconds() - self.busy0
            ours = sum(m.cpu for m in self.meters.values())
            self.others = 100.0 * (busy - ours) / self.wall

    def __getitem__(self, key):
        return self.meters[key].percent

    def cpu(self, key):
        return self.meters[key].cpu


def pace(lines, stream, queries, phase, grace=10.0):
    """Writes the stream to every line at the line rate and reads the answers. A
    terminal's CPU meters stop when its stream is out and its last query answered.
    Returns, per line, the latency of each answer (answers come in the order of the
    queries) and the seconds until the last byte was written."""
    start = time.monotonic()
    state = {line.name: {"sent": 0, "next": 0, "asked": [], "answered": [], "got": bytearray(),
                         "written": None, "done": False} for line in lines}
    while not all(s["done"] for s in state.values()):
        now = time.monotonic()
        due = min(len(stream), int((now - start) * RATE))
        for line in lines:
            s = state[line.name]
            if s["sent"] < due:
                s["sent"] += line.write(stream[s["sent"]:due])
                if s["sent"] == len(stream):
                    s["written"] = time.monotonic() - start
            while s["next"] < len(queries) and s["sent"] >= queries[s["next"]]:
                s["asked"].append(now)
                s["next"] += 1
        ready, _, _ = select.select([line.fd for line in lines], [], [], 0.005)
        for line in lines:
            if line.fd not in ready:
                continue
            s = state[line.name]
            s["got"] += line.drain()
            answers = list(CPR.finditer(s["got"]))
            if answers:
                s["answered"] += [time.monotonic()] * len(answers)
                del s["got"][:answers[-1].end()]
        for line in lines:
            s = state[line.name]
            if not s["done"] and s["sent"] == len(stream) and len(s["answered"]) >= len(queries):
                phase.stop(line.name, line.name + " X server")
                s["done"] = True
        if time.monotonic() - start > len(stream) / RATE + grace:
            break  # the stream is out; answers that have not come by now will not
    for line in lines:
        if not state[line.name]["done"]:
            phase.stop(line.name, line.name + " X server")
    phase.stop()
    return {name: {"latencies": [a - q for a, q in zip(s["answered"], s["asked"])],
                   "answers": len(s["answered"]), "written": s["written"]}
            for name, s in state.items()}


def flood(term, data, last_line, pids, limit):
    """Writes `data` and a cursor query into the terminal's line as fast as it takes
    them, and waits for the answer. The writes block, in pieces of FLOOD_PIECE bytes, so
    that the script costs little more than the kernel's copying; an alarm ends them
    after `limit` seconds (what the interrupted piece wrote is then not counted).
    Returns the phase (CPU of every process) and what happened."""
    line = term.line
    line.drain()
    result = {"seconds": None, "answer": None, "stalled": None}
    expected = (24, min(len(last_line) + 1, 80))

    def alarm(*_):
        raise Stalled()

    previous = signal.signal(signal.SIGALRM, alarm)
    phase = Phase(pids)
    start = time.monotonic()
    view = memoryview(data + QUERY)
    written = 0
    try:
        os.set_blocking(line.fd, True)
        signal.setitimer(signal.ITIMER_REAL, limit)
        while written < len(view):
            written += os.write(line.fd, view[written:written + FLOOD_PIECE])
        signal.setitimer(signal.ITIMER_REAL, 0)
    except Stalled:
        result["stalled"] = written
    except OSError as e:
        raise Broken("%s's pseudo-terminal failed: %s" % (line.name, e))
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
        os.set_blocking(line.fd, False)
    if result["stalled"] is None:
        found = line.answer(max(0.0, start + limit - time.monotonic()))
        if found:
            result["seconds"] = time.monotonic() - start
            result["answer"] = (int(found.group(1)), int(found.group(2)))
        result["expected"] = expected
    phase.stop()
    return phase, result


# --- the programs ------------------------------------------------------------------


def construct(cls, started, *args, **kwargs):
    """An object whose constructor starts processes; when the constructor fails half-way,
    what it started is ended before the error goes on (through `started`, which stops
    the half-built object)."""
    obj = cls.__new__(cls)
    try:
        obj.__init__(*args, **kwargs)
    except BaseException:
        started(obj)
        raise
    return obj


def start_desktop():
    """A Desktop; on a busy machine openbox can miss the harness's time limit, so a
    second attempt is made before the run counts as broken."""
    for attempt in (1, 2):
        try:
            return construct(harness.Desktop, stop_desktop)
        except (RuntimeError, TimeoutError) as e:
            if attempt == 2:
                raise Broken("the X server or its window manager did not start: %s" % e)


def stop_desktop(desktop):
    if hasattr(desktop, "procs"):
        desktop.stop()


def end(proc):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def inside_size(desktop, window):
    info = desktop.run("xwininfo", "-id", str(window))
    width = re.search(r"Width:\s+(\d+)", info)
    height = re.search(r"Height:\s+(\d+)", info)
    return "%sx%s" % (width.group(1), height.group(1)) if width and height else "?"


class Program:
    """A program on an X server of its own: its process, its window, and the X server's
    and window manager's processes."""

    def __init__(self, desktop):
        self.desktop = desktop
        self.proc = None
        self.window = None

    @property
    def pid(self):
        return self.proc.pid

    @property
    def server_pid(self):
        return self.desktop.procs[0].pid

    @property
    def manager_pid(self):
        return self.desktop.procs[1].pid

    def running(self):
        return self.proc.poll() is None

    def log_path(self):
        return os.path.join(self.desktop.workdir, self.name + ".log")

    def find_window(self, title):
        """Waits for the program's window, then gives it the keyboard, as a user would
        before watching it."""
        def found():
            if self.proc.poll() is not None:
                raise Broken("%s ended at start-up (see %s)" % (self.name, self.log_path()))
            ids = self.desktop.xdotool("search", "--onlyvisible", "--name", "^%s$" % re.escape(title)).split()
            return ids
        # Generous: on a machine busy with builds a window can take half a minute.
        self.window = int(harness.wait_until(found, 60, "the %s window" % self.name)[0])
        self.desktop.xdotool("windowactivate", "--sync", self.window)
        harness.wait_until(lambda: self.desktop.xdotool("getactivewindow").strip() == str(self.window), 5,
                           "the %s window to be active" % self.name)

    def size(self):
        return inside_size(self.desktop, self.window)

    def stop(self):
        if getattr(self, "proc", None):
            end(self.proc)


class Lumenwick(Program):
    name = "Lumenwick"

    def __init__(self, desktop):
        super().__init__(desktop)
        self.device = None
        self.term = construct(harness.Lumenwick, lambda t: hasattr(t, "proc") and t.kill(), desktop,
                              env={"ALSA_CONFIG_PATH": harness.SILENT_ALSA})
        self.proc = self.term.proc
        self.window = self.term.window
        self.device = harness.Device()
        port = "%s:%d" % (self.device.path, BAUD)
        self.term.connect(port)
        self.term.wait_title(port + "   " + harness.OFFLINE_CAPTION)
        self.term.activate()
        self.line = Line(self.name, self.device.master)

    def screen_rows(self):
        return self.term.screen_text().split("\n")

    def stop(self):
        if hasattr(self, "term"):
            self.term.kill()
        if getattr(self, "device", None):
            self.device.close()


class Peer(Program):
    """A peer terminal, as installed, with its default settings; its print-screen command
    (ESC [ i) writes the screen's text to a file, which is how the screen is read back."""

    def __init__(self, desktop, binary):
        super().__init__(desktop)
        self.binary = binary
        self.env = dict(desktop.env, HOME=desktop.workdir)  # none of the user's settings
        self.screen_file = os.path.join(desktop.workdir, self.name + "-screen.txt")
        self.fds = []

    def spawn(self, argv, pass_fds=()):
        with open(self.log_path(), "w") as log:
            self.proc = subprocess.Popen(argv, pass_fds=list(pass_fds), env=self.env, stdin=subprocess.DEVNULL,
                                         stdout=subprocess.DEVNULL, stderr=log)

    def printed_from(self):
        """Where the next print-screen will start in the file."""
        if os.path.exists(self.screen_file):
            os.remove(self.screen_file)
        return 0

    def screen_rows(self):
        offset = self.printed_from()
        self.line.send(b"\x1b[i")

        def printed():
            if os.path.exists(self.screen_file):
                with open(self.screen_file, "rb") as f:
                    f.seek(offset)
                    text = f.read().decode("latin-1")
                if text.count("\n") >= 24:
                    return text
            return None
        return harness.wait_until(printed, 10, "%s's printed screen" % self.name).split("\n")

    def stop(self):
        super().stop()
        for fd in getattr(self, "fds", []):
            os.close(fd)
        self.fds = []


class Xterm(Peer):
    """In slave mode (-S) on the master side of a pseudo-terminal; the script keeps the
    slave side as the device."""
    name = "xterm"
    package = "xterm"
    binaries = ("xterm",)

    def __init__(self, desktop, binary):
        super().__init__(desktop, binary)
        master, slave = os.openpty()
        self.fds.append(slave)
        tty.setraw(slave)
        self.spawn([binary, "-geometry", "80x24", "-title", TITLE, "-S%s/%d" % (os.ttyname(slave), master),
                    "-xrm", "*printerCommand: cat > " + self.screen_file, "-xrm", "*printAttributes: 0"],
                   pass_fds=[master])
        os.close(master)
        self.line = Line(self.name, slave)
        # In slave mode xterm first announces its window's id on the line.
        announced = bytearray()
        deadline = time.monotonic() + 60
        while not announced.endswith(b"\n"):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                raise Broken("xterm did not start (see %s)" % self.log_path())
            select.select([slave], [], [], 0.1)
            announced += self.line.drain()
        self.find_window(TITLE)


class Urxvt(Peer):
    """Handed the master side of a pseudo-terminal with -pty-fd, so it runs no program;
    the script keeps the slave side as the device."""
    name = "urxvt"
    package = "rxvt-unicode"
    binaries = ("urxvt",)

    def __init__(self, desktop, binary):
        super().__init__(desktop, binary)
        master, slave = os.openpty()
        self.fds.append(slave)
        tty.setraw(slave)
        self.spawn([binary, "-geometry", "80x24", "-title", TITLE, "-pty-fd", str(master),
                    "-print-pipe", "cat > " + self.screen_file], pass_fds=[master])
        os.close(master)
        self.line = Line(self.name, slave)
        self.find_window(TITLE)


class St(Peer):
    """Opens the slave side of a pseudo-terminal by its path as a serial line, as
    Lumenwick does; the script keeps the master side as the device. st's print-screen
    writes to its I/O file, where the stream of received bytes would go too until
    ESC [ 4 i stops that."""
    name = "st"
    package = "stterm"
    binaries = ("stterm", "st")

    def __init__(self, desktop, binary):
        super().__init__(desktop, binary)
        self.device = harness.Device()  # keeps a slave descriptor of its own
        self.fds += [self.device.master, self.device.slave]
        self.spawn([binary, "-g", "80x24", "-t", TITLE, "-o", self.screen_file, "-l", self.device.path, str(BAUD)])
        self.line = Line(self.name, self.device.master)
        self.find_window(TITLE)
        self.line.send(b"\x1b[4i")
        if self.line.request(10) is None:
            raise Broken("st does not answer on its line (see %s)" % self.log_path())

    def printed_from(self):
        return os.path.getsize(self.screen_file) if os.path.exists(self.screen_file) else 0


class Yardstick(Program):
    name = "yardstick"

    def __init__(self, desktop, binary):
        super().__init__(desktop)
        with open(self.log_path(), "w") as log:
            self.proc = subprocess.Popen([binary], env=desktop.env, cwd=desktop.workdir, stdin=subprocess.DEVNULL,
                                         stdout=subprocess.DEVNULL, stderr=log)
        self.find_window(YARDSTICK_TITLE)


PEERS = (Xterm, Urxvt, St)


def peer_version(cls, binary):
    argv = {"xterm": [binary, "-version"], "urxvt": [binary, "-help"], "st": [binary, "-v"]}[cls.name]
    try:
        done = subprocess.run(argv, capture_output=True, text=True, timeout=10)
    except (OSError, subprocess.TimeoutExpired):
        return "?"
    text = (done.stdout + done.stderr).strip().splitlines()
    return text[0].strip() if text else "?"


def yardstick_binary(args):
    if args.yardstick:
        return os.path.abspath(args.yardstick)
    build = os.path.dirname(os.path.dirname(os.path.abspath(harness.lumenwick_binary())))
    return os.path.join(build, "bench", "idleyardstick")


# --- the report --------------------------------------------------------------------


def loadavg():
    return "%.2f %.2f %.2f" % os.getloadavg()


def revision(binary):
    """The revision of the checkout the binary's build folder was configured from (the
    binary may come from another checkout than this script)."""
    source = HERE
    cache = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(binary))), "CMakeCache.txt")
    try:
        with open(cache) as f:
            for line in f:
                if line.startswith("CMAKE_HOME_DIRECTORY:"):
                    source = line.split("=", 1)[1].strip()
    except OSError:
        pass
    try:
        done = subprocess.run(["git", "-C", source, "describe", "--always", "--dirty"], capture_output=True,
                              text=True, timeout=5)
        return done.stdout.strip() or "unknown"
    except (OSError, subprocess.TimeoutExpired):
        return "unknown"


def ratio_text(a, b):
    if not isinstance(a, (int, float)) or not isinstance(b, (int, float)) or b <= 0:
        return ""
    r = a / b
    if r >= 100:
        return "%.0f" % r
    if r >= 10:
        return "%.1f" % r
    if r >= 0.1:
        return "%.2f" % r
    return "%.3f" % r


class Table:
    """One row per figure, one column per program, then Lumenwick's figure divided by
    each other program's."""

    def __init__(self, programs):
        self.programs = programs
        self.others = [p for p in programs if p != "Lumenwick"]
        self.rows = [("",) + tuple(programs) + tuple("Lw/" + p for p in self.others)]

    def heading(self, text):
        self.rows.append((text,))

    def figure(self, label, values, fmt="%.2f", ratios=True):
        cells = []
        for p in self.programs:
            v = values.get(p)
            cells.append("" if v is None else (fmt % v if isinstance(v, (int, float)) else str(v)))
        mine = values.get("Lumenwick")
        cells += [ratio_text(mine, values.get(p)) if ratios else "" for p in self.others]
        self.rows.append((label,) + tuple(cells))

    def text(self):
        rows = [r for r in self.rows if len(r) > 1]
        width = max(len(r[0]) for r in rows) + 2
        n = len(self.programs)
        widths = [max(len(r[1 + i]) for r in rows) for i in range(len(rows[0]) - 1)]
        out = []
        for row in self.rows:
            if len(row) == 1:
                out.append(row[0])
                continue
            left = "  ".join(c.rjust(widths[i]) for i, c in enumerate(row[1:1 + n]))
            right = "  ".join(c.rjust(widths[n + i]) for i, c in enumerate(row[1 + n:]))
            out.append((row[0].ljust(width) + left + ("  |  " + right if right else "")).rstrip())
        return "\n".join(out)


def ms(values, f):
    return 1000 * f(values) if values else "none"


def mib(kb):
    return kb / 1024.0


def run(args):
    rng = random.Random(6)
    stream, lines, queries = make_stream(args.stream_seconds)
    flood_data, flood_lines = make_flood(args.flood_mb * MB)
    print("Lumenwick beside its peers, each on an X server of its own (Xvfb + openbox); %s mode" %
          ("short" if args.short else "full"), flush=True)
    print("Lumenwick: %s (revision %s)" % (harness.lumenwick_binary(), revision(harness.lumenwick_binary())),
          flush=True)
    peers = []
    for cls in PEERS:
        binary = next((shutil.which(b) for b in cls.binaries if shutil.which(b)), None)
        if binary:
            print("%s: %s (%s)" % (cls.name, binary, peer_version(cls, binary)), flush=True)
            peers.append((cls, binary))
        else:
            print("%s: not installed (Debian package %s), left out" % (cls.name, cls.package), flush=True)
    yardstick = yardstick_binary(args)
    if os.access(yardstick, os.X_OK):
        print("yardstick: %s (a Qt Widgets window: a cell blinking at 500 ms, two labels changing each second, "
              "one timer of the default type)" % yardstick, flush=True)
    else:
        print("yardstick: %s not built, left out" % yardstick, flush=True)
        yardstick = None
    print("machine: %d cores, load average at start %s" % (os.cpu_count(), loadavg()), flush=True)

    desktops, programs, terms = [], [], []

    def new_desktop():
        desktops.append(start_desktop())
        return desktops[-1]

    try:
        terms.append(construct(Lumenwick, lambda t: t.stop(), new_desktop()))
        programs.append(terms[-1])
        for cls, binary in peers:
            terms.append(construct(cls, lambda t: t.stop(), new_desktop(), binary))
            programs.append(terms[-1])
        if yardstick:
            programs.append(construct(Yardstick, lambda t: t.stop(), new_desktop(), yardstick))
        for p in programs:  # the pointer rests away from every window
            p.desktop.move_pointer(p.desktop.width - 1, p.desktop.height - 1)
        print("windows, inside, pixels: " + ", ".join("%s %s" % (p.name, p.size()) for p in programs), flush=True)
        pids = {"device side": os.getpid()}
        for p in programs:
            pids[p.name] = p.pid
            pids[p.name + " X server"] = p.server_pid
            pids[p.name + " window manager"] = p.manager_pid
        names = [t.name for t in terms]
        time.sleep(2)  # the drawing after start-up is not part of any figure

        # 1. The stream, every terminal at once.
        print("stream: %d bytes, %d lines of %d columns with colour changes, %d cursor queries, at %d bytes/s "
              "(%d baud) for %.0f s, every terminal at once; load average %s" %
              (len(stream), len(lines), COLUMNS, len(queries), RATE, BAUD, len(stream) / RATE, loadavg()), flush=True)
        streaming = Phase(pids)
        streamed = pace([t.line for t in terms], stream, queries, streaming)
        # The yardstick too: a minimal Qt window's memory is the floor a Qt program stands on.
        memory = {p.name: (procstat.memory_kb(p.pid, "VmRSS"), procstat.memory_kb(p.pid, "VmHWM")) for p in programs}
        stream_screens = {t.name: t.screen_rows() for t in terms}

        # 1b. Lumenwick alone at the line rate: its traffic view closed, then open.
        lumenwick = terms[0]
        traffic = []
        for round_ in range(1, 0 if args.no_traffic else args.traffic_rounds + 1):
            for view in ("closed", "open"):
                window = None
                if view == "open":
                    lumenwick.term.choose("traffic view")
                    window = harness.wait_until(lambda: (lumenwick.term.windows("Lumenwick traffic") or [None])[0],
                                                20, "the traffic view")
                time.sleep(1)
                print("stream into Lumenwick alone, its traffic view %s, round %d of %d; load average %s" %
                      (view, round_, args.traffic_rounds, loadavg()), flush=True)
                phase = Phase(pids)
                result = pace([lumenwick.line], stream, queries, phase)[lumenwick.name]
                if window:
                    lumenwick.term.key("Escape", window=window)
                    harness.wait_until(lambda: window not in lumenwick.term.windows("Lumenwick traffic"), 20,
                                       "the traffic view to close")
                traffic.append((view, phase, result, lumenwick.screen_rows()))

        # 2. The flood, each terminal alone, in rounds.
        floods = {t.name: [] for t in terms}
        flood_rss = {}
        for round_ in range(1, args.flood_rounds + 1):
            for t in terms:
                time.sleep(1)
                print("flood into %s, round %d of %d: %d bytes, %d lines of %d-%d columns; load average %s" %
                      (t.name, round_, args.flood_rounds, len(flood_data), len(flood_lines), FLOOD_COLUMNS[0],
                       FLOOD_COLUMNS[1], loadavg()), flush=True)
                phase, result = flood(t, flood_data, flood_lines[-1], pids, args.flood_limit)
                if round_ == 1:
                    # Before this round's screen is read; Lumenwick's copy view, through
                    # which its screen is read, was opened after the stream already, and
                    # what it keeps stands in this figure too.
                    flood_rss[t.name] = procstat.memory_kb(t.pid, "VmRSS")
                if result["stalled"] is not None:
                    # What it has not read yet would stand in the next figures; it has to go.
                    print("  %s took at least %d of %d bytes in %.1f s; waiting for it to work through them" %
                          (t.name, result["stalled"], len(flood_data), args.flood_limit), flush=True)
                    if t.line.request(args.flood_limit) is None:
                        raise Broken("%s did not work through the flood's bytes it took" % t.name)
                result["screen"] = t.screen_rows() if result["answer"] else None
                floods[t.name].append((phase, result))
        flood_memory = {p.name: (procstat.memory_kb(p.pid, "VmHWM"), procstat.memory_kb(p.server_pid, "VmRSS"),
                                 flood_rss.get(p.name, procstat.memory_kb(p.pid, "VmRSS")))
                        for p in programs}

        # 2b. Lumenwick alone: UTF-8 text with its port's UTF-8 entry on, each round
        # beside a round of the ASCII flood.
        utf8_data, utf8_lines = make_utf8_flood(args.flood_mb * MB)
        utf8_floods = []
        for round_ in range(1, 0 if args.no_utf8 else args.flood_rounds + 1):
            for kind, data, flood_text in (("ASCII", flood_data, flood_lines), ("UTF-8", utf8_data, utf8_lines)):
                if kind == "UTF-8":
                    lumenwick.term.choose("UTF-8")  # on for this round
                time.sleep(1)
                print("%s flood into Lumenwick, round %d of %d: %d bytes, %d lines; load average %s" %
                      (kind, round_, args.flood_rounds, len(data), len(flood_text), loadavg()), flush=True)
                phase, result = flood(lumenwick, data, flood_text[-1], pids, args.flood_limit)
                if result["stalled"] is not None and lumenwick.line.request(args.flood_limit) is None:
                    raise Broken("Lumenwick did not work through the flood's bytes it took")
                result["screen"] = lumenwick.screen_rows() if result["answer"] else None
                utf8_floods.append((kind, len(data), phase, result, flood_text))
                if kind == "UTF-8":
                    lumenwick.term.choose("UTF-8")  # off again

        # 3. At rest.
        print("silent for %.0f s, then idle CPU over %.0f s; load average %s" %
              (args.silent_seconds, args.idle_seconds, loadavg()), flush=True)
        time.sleep(args.silent_seconds)
        woken = {key: procstat.wakeups(pid) for key, pid in pids.items()}
        resting = Phase(pids)
        time.sleep(args.idle_seconds)
        resting.stop()
        woken = {key: (procstat.wakeups(pid) - woken[key]) / resting.wall for key, pid in pids.items()}

        # 4. Cursor reports, one terminal at a time.
        print("%d cursor reports from each idle terminal; load average %s" % (args.requests, loadavg()), flush=True)
        requesting = Phase(pids)
        latencies = {name: [] for name in names}
        for _ in range(args.requests):
            for t in terms:
                took = t.line.request(timeout=2.0)
                if took is not None:
                    latencies[t.name].append(took)
                # At random phases of the terminals' timers; each rests at least 0.5 s.
                time.sleep(rng.uniform(0.5, 1.0) / len(terms))
        requesting.stop()

        for p in programs:
            if not p.running():
                raise Broken("%s ended during the run" % p.name)
    finally:
        for p in programs:
            p.stop()
        for desktop in desktops:
            desktop.stop()

    table = Table([p.name for p in programs])

    def each(f):
        return {n: f(n) for n in names}

    table.heading("FLOOD: %.1f MB, %d lines of %d-%d columns with colour changes, written as fast as each terminal "
                  "takes them, each alone, then one cursor query; %d round%s" %
                  (len(flood_data) / MB, len(flood_lines), FLOOD_COLUMNS[0], FLOOD_COLUMNS[1], args.flood_rounds,
                   "s" if args.flood_rounds > 1 else ""))

    def taken(n):
        """The rounds whose answer came, as (phase, result)."""
        return [(ph, r) for ph, r in floods[n] if r["seconds"]]

    def rates(n):
        return [len(flood_data) / MB / r["seconds"] for _, r in taken(n)]

    def over_rounds(n, f):
        """f(meter) summed over the rounds whose answer came, as % of a core over them."""
        rounds = taken(n)
        if not rounds:
            return None
        return 100.0 * sum(f(ph) for ph, _ in rounds) / sum(ph.wall for ph, _ in rounds)

    def own(ph, n):
        return ph.cpu(n)

    def served(ph, n):
        return ph.cpu(n + " X server")

    many = args.flood_rounds > 1
    table.figure("  MB/s, first byte to the answer" + (": median of the rounds" if many else ""),
                 each(lambda n: statistics.median(rates(n)) if rates(n) else None))
    if many:
        table.figure("  MB/s: slowest round", each(lambda n: min(rates(n)) if rates(n) else None))
        table.figure("  MB/s: fastest round", each(lambda n: max(rates(n)) if rates(n) else None))
    table.figure("  seconds, first byte to the answer" + (": median" if many else ""),
                 each(lambda n: statistics.median([r["seconds"] for _, r in taken(n)]) if taken(n) else None),
                 "%.2f", ratios=False)

    def answered(n):
        for i, (_, result) in enumerate(floods[n]):
            where = " (round %d)" % (i + 1) if many else ""
            if result["stalled"] is not None:
                return "took >= %.1f MB in %.1f s%s" % (result["stalled"] / MB, args.flood_limit, where)
            if result["answer"] is None:
                return "no answer" + where
            if result["answer"] != result["expected"]:
                return "at %d;%d, not %d;%d%s" % (result["answer"] + result["expected"] + (where,))
        return "yes"
    table.figure("  answer came, naming where the last line ends" + (", every round" if many else ""),
                 each(answered), ratios=False)

    def screens(n):
        for i, (_, result) in enumerate(floods[n]):
            where = " (round %d)" % (i + 1) if many else ""
            if result["screen"] is None:
                return "not read" + where  # no answer: the flood did not end
            if result["screen"][:24] != flood_lines[-24:]:
                return "NO" + where
        return "yes"
    table.figure("  screen = the last 24 lines sent" + (", every round" if many else ""), each(screens),
                 ratios=False)
    table.figure("  CPU, % of a core: own", each(lambda n: over_rounds(n, lambda ph: own(ph, n))), "%.1f")
    table.figure("  CPU, % of a core: its X server", each(lambda n: over_rounds(n, lambda ph: served(ph, n))), "%.1f")
    table.figure("  CPU, % of a core: own + X server",
                 each(lambda n: over_rounds(n, lambda ph: own(ph, n) + served(ph, n))), "%.1f")
    table.figure("  CPU seconds per MB: own + X server",
                 each(lambda n: sum(own(ph, n) + served(ph, n) for ph, _ in taken(n)) /
                      (len(taken(n)) * len(flood_data) / MB) if taken(n) else None), "%.3f")
    table.figure("  the device side (this script), % of a core",
                 each(lambda n: over_rounds(n, lambda ph: ph.cpu("device side"))), "%.1f", ratios=False)
    table.figure("  other processes of the machine, % of a core",
                 each(lambda n: sum(ph.others * ph.wall for ph, _ in floods[n]) /
                      sum(ph.wall for ph, _ in floods[n])), "%.1f", ratios=False)
    table.figure("  load average (1 min) at the first round's start",
                 each(lambda n: floods[n][0][0].load.split()[0]), ratios=False)

    table.heading("LINE RATE: %d bytes at %d bytes/s (%d baud) for %.0f s, a cursor query every %d lines, "
                  "every terminal at once" % (len(stream), RATE, BAUD, len(stream) / RATE, QUERY_EVERY))
    table.figure("  CPU, % of a core: own", each(lambda n: streaming[n]))
    table.figure("  CPU, % of a core: its X server", each(lambda n: streaming[n + " X server"]))
    table.figure("  CPU, % of a core: own + X server", each(lambda n: streaming[n] + streaming[n + " X server"]))
    table.figure("  stream written in, s (%.1f at the line rate)" % (len(stream) / RATE),
                 each(lambda n: streamed[n]["written"] or "not all"), "%.1f", ratios=False)
    table.figure("  cursor queries answered (of %d)" % len(queries), each(lambda n: streamed[n]["answers"]), "%d",
                 ratios=False)
    table.figure("  their answers after the query, ms: median",
                 each(lambda n: ms(streamed[n]["latencies"], statistics.median)), "%.1f")
    table.figure("  their answers after the query, ms: worst", each(lambda n: ms(streamed[n]["latencies"], max)),
                 "%.1f")
    table.figure("  screen at the end = the last 24 lines sent",
                 each(lambda n: "yes" if stream_screens[n][:24] == lines[-24:] else "NO"), ratios=False)

    table.heading("MEMORY, MiB (the yardstick alongside, resting)")
    every = {p.name for p in programs}
    table.figure("  resident after the stream (VmRSS)", {n: mib(memory[n][0]) for n in every}, "%.1f")
    table.figure("  peak resident after the stream (VmHWM)", {n: mib(memory[n][1]) for n in every}, "%.1f")
    table.figure("  resident after the first flood (VmRSS; Lumenwick's copy view opened after the stream)",
                 {n: mib(flood_memory[n][2]) for n in every}, "%.1f")
    table.figure("  peak resident after the floods (VmHWM; Lumenwick's screen read through its copy view)",
                 {n: mib(flood_memory[n][0]) for n in every}, "%.1f")
    table.figure("  its X server, resident after the flood", {n: mib(flood_memory[n][1]) for n in every}, "%.1f")

    everyone = [p.name for p in programs]
    table.heading("AT REST: after %.0f s silent, over %.0f s" % (args.silent_seconds, args.idle_seconds))
    table.figure("  CPU, % of a core: own", {n: resting[n] for n in everyone}, "%.3f")
    table.figure("  CPU, % of a core: its X server", {n: resting[n + " X server"] for n in everyone}, "%.3f")
    table.figure("  CPU, % of a core: own + X server", {n: resting[n] + resting[n + " X server"] for n in everyone}, "%.3f")
    table.figure("  CPU, % of a core: its window manager", {n: resting[n + " window manager"] for n in everyone}, "%.3f",
                 ratios=False)
    # Steadier than CPU on a busy machine: how often each went to sleep and was woken.
    table.figure("  wake-ups a second: own", {n: woken[n] for n in everyone}, "%.1f")
    table.figure("  wake-ups a second: its X server", {n: woken[n + " X server"] for n in everyone}, "%.1f")

    table.heading("CURSOR REPORT on the idle terminal, one request at a time")
    table.figure("  ms: median", each(lambda n: ms(latencies[n], statistics.median)), "%.1f")
    table.figure("  ms: worst", each(lambda n: ms(latencies[n], max)), "%.1f")
    table.figure("  requests answered (of %d)" % args.requests, each(lambda n: len(latencies[n])), "%d",
                 ratios=False)

    print()
    print(table.text())
    print()
    print("Lw/X: Lumenwick's figure divided by X's (MB/s: below 1 is slower; CPU, memory, ms: above 1 is more)")
    print("the device side (this script) during the stream: %.2f %% of a core" % streaming["device side"])
    print("other processes of the machine, %% of a core (of %d): stream %.1f, at rest %.1f, cursor reports %.1f"
          " (each flood: in the table)" % (100 * os.cpu_count(), streaming.others, resting.others, requesting.others))
    print("load average at the start of: stream %s, rest %s, cursor reports %s; at the end %s" %
          (streaming.load, resting.load, requesting.load, loadavg()), flush=True)
    print()
    print("TRAFFIC VIEW: the stream into Lumenwick alone, its traffic view closed and open, in turn:")
    by_view = {}
    for view, phase, result, screen in traffic:
        own, served = phase.cpu("Lumenwick"), phase.cpu("Lumenwick X server")
        by_view.setdefault(view, []).append(100.0 * (own + served) / phase.wall)
        print("  view %-6s CPU %% of a core: own %.1f + X server %.1f = %.1f; answers %d of %d, median %s ms; "
              "screen = the last 24 lines: %s" %
              (view, 100.0 * own / phase.wall, 100.0 * served / phase.wall, by_view[view][-1], result["answers"],
               len(queries), "%.1f" % (1000 * statistics.median(result["latencies"])) if result["latencies"] else "-",
               "yes" if screen[:24] == lines[-24:] else "NO"))
    if by_view.get("closed") and by_view.get("open"):
        closed, opened = statistics.median(by_view["closed"]), statistics.median(by_view["open"])
        print("  median own + X server: closed %.1f, open %.1f; the view's own cost %.1f %% of a core "
              "(the terminal's, closed: %.1f)" % (closed, opened, opened - closed, closed), flush=True)
    print()
    print("UTF-8 FLOOD into Lumenwick alone, its port's UTF-8 entry on, each round beside an ASCII round:")
    by_kind = {}
    for kind, size, phase, result, flood_text in utf8_floods:
        ok = result["answer"] == result.get("expected") and result["screen"] is not None \
            and result["screen"][:24] == flood_text[-24:]
        rate = size / MB / result["seconds"] if result["seconds"] else None
        by_kind.setdefault(kind, []).append(rate)
        print("  %-5s %.1f MB: %s MB/s, CPU own + X server %.1f %% of a core; answer and screen right: %s" %
              (kind, size / MB, "%.2f" % rate if rate else "no answer",
               100.0 * (phase.cpu("Lumenwick") + phase.cpu("Lumenwick X server")) / phase.wall,
               "yes" if ok else "NO"))
        if not ok and result["screen"] is not None:
            print("  its screen:\n" + "\n".join(result["screen"][:24]))
    if all(by_kind.get(k) and None not in by_kind[k] for k in ("ASCII", "UTF-8")):
        ascii_median, utf8_median = statistics.median(by_kind["ASCII"]), statistics.median(by_kind["UTF-8"])
        print("  median MB/s: ASCII %.2f, UTF-8 %.2f; UTF-8 / ASCII %.2f" %
              (ascii_median, utf8_median, utf8_median / ascii_median), flush=True)
    for n in names:
        if stream_screens[n][:24] != lines[-24:]:
            print("%s's screen at the end of the stream:\n%s" % (n, "\n".join(stream_screens[n][:24])))
        for i, (_, result) in enumerate(floods[n]):
            screen = result["screen"]
            if screen is not None and screen[:24] != flood_lines[-24:]:
                print("%s's screen at the end of flood round %d:\n%s" % (n, i + 1, "\n".join(screen[:24])))


def main():
    parser = argparse.ArgumentParser(description="Lumenwick beside xterm, urxvt and st: the flood rate, CPU at the "
                                     "line rate and at rest (beside a yardstick), cursor report latency, memory.")
    parser.add_argument("--short", action="store_true",
                        help="the CI size: 10 s stream, 3 flood rounds, 60 s silent, 10 s idle, 40 requests")
    parser.add_argument("--stream-seconds", type=float)
    parser.add_argument("--flood-mb", type=float, default=FLOOD_BYTES / MB, help="the flood's size (13.3)")
    parser.add_argument("--no-utf8", action="store_true",
                        help="no UTF-8 flood (for a Lumenwick from before its UTF-8 entry)")
    parser.add_argument("--no-traffic", action="store_true",
                        help="no traffic view phase (for a Lumenwick from before its traffic view)")
    parser.add_argument("--traffic-rounds", type=int, help="streams with the traffic view closed and open (full 2, "
                        "short 1)")
    parser.add_argument("--flood-rounds", type=int, help="floods into each terminal (full 5, short 3)")
    parser.add_argument("--flood-limit", type=float,
                        help="seconds a terminal may take for the flood (full 300, short 120)")
    parser.add_argument("--silent-seconds", type=float)
    parser.add_argument("--idle-seconds", type=float)
    parser.add_argument("--requests", type=int)
    parser.add_argument("--lumenwick", help="the binary (default: build/lumenwick/Lumenwick)")
    parser.add_argument("--yardstick", help="the yardstick (default: bench/idleyardstick of Lumenwick's build)")
    args = parser.parse_args()
    for name, full, short in (("stream_seconds", 60, 10), ("traffic_rounds", 2, 1), ("flood_rounds", 5, 3), ("flood_limit", 300, 120),
                              ("silent_seconds", 60, 60),
                              ("idle_seconds", 60, 10), ("requests", 100, 40)):
        if getattr(args, name) is None:
            setattr(args, name, short if args.short else full)
    if args.lumenwick:
        os.environ["LUMENWICK_BIN"] = os.path.abspath(args.lumenwick)
    missing = harness.requirements()
    if missing:
        print("besidexterm: cannot run, missing " + ", ".join(missing), file=sys.stderr)
        return 2
    try:
        run(args)
    except (Broken, RuntimeError, TimeoutError, OSError, subprocess.SubprocessError) as e:
        print("besidexterm: the run broke: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
