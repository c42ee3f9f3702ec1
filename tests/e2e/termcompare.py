"""Pieces for comparing Lumenwick with tmux on the same bytes (used by test_terms.py).

A board program runs on a pseudo-terminal of its own (MirroredBoard, a BoardProgram);
what it writes goes to Lumenwick through the harness's Device and, byte for byte, into a
FIFO that a tmux pane copies to its raw terminal (Mirror). tmux is only a second
terminal reading the same stream: it never sees a key, so whatever a key did on the
board shows on both sides alike.

Both screens are read as 24 rows of text with DEC special graphics as the box-drawing
characters they depict, and the cursor as (row, column), 1-based, column 81 while a
wrap is pending:
- Lumenwick: the rows from its copy view; the cursor from its own answer to ESC[6n,
  injected into the line by the relay and taken out of the way back, so the program
  never sees either. The answer also proves that Lumenwick has handled every byte sent
  before it.
- tmux: the rows from capture-pane -e (it marks cells drawn from the graphics set with
  SO ... SI), the cursor from display; a title set through the FIFO after the program's
  bytes proves that tmux has handled them.
"""

import os
import re
import select
import subprocess
import threading
import time
from collections import Counter

import harness

# DEC special graphics, 0x5F-0x7E, as a VT100 draws them.
DEC_GRAPHICS = {
    "_": " ", "`": "◆", "a": "▒", "b": "␉", "c": "␌", "d": "␍", "e": "␊", "f": "°", "g": "±",
    "h": "␤", "i": "␋", "j": "┘", "k": "┐", "l": "┌", "m": "└", "n": "┼", "o": "⎺", "p": "⎻",
    "q": "─", "r": "⎼", "s": "⎽", "t": "├", "u": "┤", "v": "┴", "w": "┬", "x": "│", "y": "≤",
    "z": "≥", "{": "π", "|": "≠", "}": "£", "~": "·",
}
# Other code points a terminal may pick for the same picture; both sides are folded to
# one so that only a different picture counts.
SAME_PICTURE = {"\u00a0": " ", "♦": "◆", "⋄": "◆", "░": "▒", "▓": "▒", "•": "·", "∙": "·"}
# Pictures of the DEC set that code page 437 lacks, and what Lumenwick draws instead: the
# scan lines 1, 3 and 7 as the middle line, scan line 9 as the low line, not-equal as the
# double wave, the control pictures as their letters.
NEAREST_IN_CP437 = {"⎺": "─", "⎻": "─", "⎼": "─", "⎽": "_", "≠": "≈",
                    "␉": "b", "␌": "c", "␍": "d", "␊": "e", "␤": "h", "␋": "i"}
SAME_PICTURE.update(NEAREST_IN_CP437)


def normal_row(text):
    return "".join(SAME_PICTURE.get(c, c) for c in text).rstrip()


def normal_rows(text):
    rows = [normal_row(r) for r in text.split("\n")]
    if rows and rows[-1] == "" and len(rows) > 24:
        rows = rows[:24]
    return (rows + [""] * 24)[:24]


CAPTURE_ESCAPE = re.compile(r"\x1b(\[[0-?]*[ -/]*[@-~]|\][^\x07\x1b]*(\x07|\x1b\\)|[ -/]*[0-~])")


def from_tmux_capture(text):
    """The rows of `capture-pane -e`, its attributes dropped, SO ... SI cells drawn. The
    marks are only written where the set changes, so one may stand rows before its cells."""
    out, graphics, i = [], False, 0
    while i < len(text):
        c = text[i]
        if c == "\x1b":
            m = CAPTURE_ESCAPE.match(text, i)
            i = m.end() if m else i + 1
            continue
        if c == "\x0e":
            graphics = True
        elif c == "\x0f":
            graphics = False
        else:
            out.append(DEC_GRAPHICS.get(c, c) if graphics else c)
        i += 1
    return normal_rows("".join(out))


REPORT = re.compile(rb"\x1b\[(\d+);(\d+)R")


class MirroredBoard(harness.BoardProgram):
    """A BoardProgram whose relay also writes every byte of the program into `mirror`
    (a Mirror), can ask Lumenwick where its cursor is, and can hold back keys while the
    test reads the screen (a key that leaks there would reach the program)."""

    def __init__(self, device, argv, workdir, mirror, env=None):
        self.mirror = mirror
        self.lock = threading.Lock()
        self.last_output = time.monotonic()
        self.query = None          # (event, bytes held back) while a cursor question is out
        self.answer = None
        self.gated = False
        self.held_keys = bytearray()
        super().__init__(device, argv, workdir, env)

    def _relay(self):
        while not self.stopping:
            fds = [self.device.master] + ([self.master] if self.program_open else [])
            try:
                ready, _, _ = select.select(fds, [], [], 0.05)
            except (OSError, ValueError):
                return
            for fd in ready:
                try:
                    data = os.read(fd, 4096)
                except BlockingIOError:
                    continue
                except OSError:
                    if fd == self.master:
                        self.program_open = False
                    continue
                if fd == self.master:
                    if not data:
                        self.program_open = False
                        continue
                    with self.lock:
                        self.from_program += data
                        self.last_output = time.monotonic()
                        self.device.send(data)
                        self.mirror.write(data)
                else:
                    self._from_terminal(data)

    def _from_terminal(self, data):
        with self.lock:
            if self.query is not None:
                event, held = self.query
                held += data
                m = REPORT.search(held)
                if not m:
                    return
                self.answer = (int(m.group(1)), int(m.group(2)))
                data = bytes(held[:m.start()] + held[m.end():])
                self.query = None
                event.set()
            if self.gated:
                self.held_keys += data
                return
        if data and self.program_open:
            try:
                os.write(self.master, data)
            except OSError:
                self.program_open = False

    def quiet_for(self):
        with self.lock:
            return time.monotonic() - self.last_output

    def wait_quiet(self, quiet=0.3, limit=10.0):
        """Waits until the program has written nothing for `quiet` seconds."""
        deadline = time.monotonic() + limit
        while True:
            idle = self.quiet_for()
            if idle >= quiet or time.monotonic() > deadline:
                return idle >= quiet
            time.sleep(quiet - idle + 0.01)

    def cursor(self, timeout=harness.PATIENCE):
        """Lumenwick's cursor (row, column) from its answer to ESC[6n, or None when it
        does not answer; the question goes out between two writes of the program."""
        event = threading.Event()
        with self.lock:
            self.answer = None
            self.query = (event, bytearray())
            self.device.send(b"\x1b[6n")
        if not event.wait(timeout):
            with self.lock:
                _, held = self.query or (None, b"")
                self.query = None
            if held and self.program_open:
                os.write(self.master, bytes(held))
            return None
        return self.answer

    def hold_keys(self, on):
        """While on, bytes from the terminal are kept from the program; returns those
        kept since it was switched on."""
        with self.lock:
            self.gated = on
            held = bytes(self.held_keys)
            if on:
                self.held_keys.clear()
            return held

    def mark_mirror(self, mark):
        """Writes a title change into the mirror between two writes of the program."""
        with self.lock:
            self.mirror.write(b"\x1b]2;" + mark.encode() + b"\x1b\\")

    def output_size(self):
        with self.lock:
            return len(self.from_program)


class Mirror:
    """tmux, 80 x 24 without a status line, one session per board program, each a pane
    that copies a FIFO to its own terminal, raw and without echo (so that what tmux
    answers to the program's questions is neither shown nor sent anywhere)."""

    def __init__(self, workdir, locale="C"):
        """`locale`: the tmux server's; under a UTF-8 one it decodes the pane's UTF-8 and
        lays characters out by the C library's widths."""
        self.workdir = workdir
        tag = "" if locale == "C" else "-" + locale.replace(".", "-")
        self.socket = os.path.join(workdir, "mirror%s.sock" % tag)
        self.env = dict(os.environ, LANG=locale, LC_ALL=locale)
        self.utf8 = locale != "C"
        conf = os.path.join(workdir, "mirror%s.conf" % tag)
        with open(conf, "w") as f:
            f.write("set -g status off\nset -g default-size 80x24\nset -g history-limit 100\n"
                    # The server stays while one session is swapped for the next.
                    "set -s exit-empty off\n")
        self.conf = conf
        self.fd = -1
        self.name = None
        self.count = 0
        self.marks = 0

    def tmux(self, *args, check=True):
        done = subprocess.run(["tmux"] + (["-u"] if self.utf8 else []) + ["-S", self.socket, "-f", self.conf]
                              + list(args), capture_output=True, env=self.env, encoding="utf-8", errors="replace",
                              timeout=10)
        if check and done.returncode != 0:
            raise RuntimeError("tmux %s failed: %s" % (" ".join(args), done.stderr.strip()))
        return done.stdout

    def start(self):
        """A fresh pane: a new session with a new FIFO; the previous one is dropped."""
        old_name, old_fd = self.name, self.fd
        self.count += 1
        self.name = "m%d" % self.count
        fifo = os.path.join(self.workdir, "%s-%s.fifo" % (os.path.basename(self.socket), self.name))
        os.mkfifo(fifo)
        # Read and write for both: neither open waits for the other, and the pane's
        # cat never sees an end of file.
        self.fd = os.open(fifo, os.O_RDWR)
        self.tmux("new-session", "-d", "-x", "80", "-y", "24", "-s", self.name,
                  "stty raw -echo; exec cat <>%s" % fifo)
        if old_name:
            self.tmux("kill-session", "-t", old_name, check=False)
            os.close(old_fd)
        size = self.tmux("display", "-p", "-t", self.name, "#{pane_width}x#{pane_height}").strip()
        if size != "80x24":
            raise RuntimeError("the tmux pane is %s, not 80x24" % size)
        # The pane's shell must have made its terminal raw before any byte arrives.
        self.settled()

    def write(self, data):
        while data:
            n = os.write(self.fd, data)
            data = data[n:]

    def settled(self, board=None, timeout=harness.PATIENCE):
        """Waits until tmux has handled everything written so far; True when it has."""
        self.marks += 1
        mark = "lw-mark-%d" % self.marks
        if board is not None:
            board.mark_mirror(mark)
        else:
            self.write(b"\x1b]2;" + mark.encode() + b"\x1b\\")
        try:
            harness.wait_until(lambda: self.tmux("display", "-p", "-t", self.name, "#{pane_title}").strip() == mark,
                               timeout, "tmux to reach " + mark, interval=0.02)
            return True
        except TimeoutError:
            return False

    def screen(self):
        """(24 rows, (row, column)) as tmux has them now."""
        text = self.tmux("capture-pane", "-p", "-e", "-t", self.name)
        x, y = self.tmux("display", "-p", "-t", self.name, "#{cursor_x} #{cursor_y}").split()
        return from_tmux_capture(text), (int(y) + 1, int(x) + 1)

    def close_session(self):
        if self.name:
            self.tmux("kill-session", "-t", self.name, check=False)
        if self.fd >= 0:
            os.close(self.fd)
            self.fd = -1

    def stop(self):
        self.close_session()
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], capture_output=True, timeout=10)


SENTINEL = "\x01sentinel\x01"


def read_lumenwick(term, board):
    """Lumenwick's 24 rows through the copy view, opened from the keyboard: Alt+M pops
    the context menu up, Return chooses "select/copy text" (the view ignores the release
    of that Return). Keys are held back from the program meanwhile; were any to leak,
    the read is refused rather than the session quietly spoiled."""
    desktop = term.desktop
    entries = term.menu_entries(connected=True)
    if term.active_window() != term.window:
        term.activate()
    desktop.set_clipboard(SENTINEL)
    before = set(term.windows())
    board.hold_keys(True)
    try:
        # Alt+M acts when M comes up with Alt still held.
        desktop.xdotool("keydown", "alt", "key", "m", "keyup", "alt")
        menu = harness.wait_until(lambda: [w for w in term.windows() if w not in before], harness.PATIENCE,
                                  "the context menu")[0]
        desktop.xdotool("key", "--delay", "30", *(["Down"] * (entries.index("select/copy text") + 1) + ["Return"]))
        harness.wait_until(lambda: menu not in term.windows(), harness.PATIENCE, "the menu to close", interval=0.02)
        desktop.xdotool("key", "--delay", "30", "ctrl+a", "ctrl+c")
        try:
            text = harness.wait_until(lambda: (lambda c: c if c not in (None, SENTINEL) else None)(desktop.clipboard()),
                                      harness.PATIENCE, "the screen text on the clipboard", interval=0.03)
        finally:
            desktop.xdotool("key", "Return")  # closes the view
        # The Return's release closes the view; give the relay a moment to see any
        # byte that should not have left the terminal.
        time.sleep(0.05)
    finally:
        leaked = board.hold_keys(False)
    if leaked:
        raise RuntimeError("keys of the screen reading reached the line: %r" % leaked)
    # The view holds the history above the screen's rows, joins wrapped rows and marks
    # each connect: the screen is its last 24 rows.
    return normal_rows("\n".join(harness.screen_rows(text)))


# --- what the programs sent ------------------------------------------------------------

CONTROLS = {0: "NUL", 5: "ENQ", 7: "BEL", 8: "BS", 9: "HT", 11: "VT", 12: "FF", 14: "SO", 15: "SI", 16: "DLE",
            0x7F: "DEL"}
CSI_RE = re.compile(rb"\x1b\[([0-?]*)([ -/]*)([@-~])")
STRING_RE = re.compile(rb"\x1b([\]P_^X])(.*?)(\x07|\x1b\\)", re.S)
ESC_RE = re.compile(rb"\x1b([ -/]*)([0-~])")


def sequences(data):
    """Counts what a program sent, by kind: each escape, each CSI final with its private
    marker (modes one by one, SGR parameters one by one), strings by type, controls
    other than CR and LF, and bytes past ASCII."""
    counts = Counter()
    i, n = 0, len(data)
    while i < n:
        b = data[i]
        if b == 0x1B:
            m = CSI_RE.match(data, i)
            if m:
                params, inter, final = m.group(1).decode(), m.group(2).decode(), m.group(3).decode()
                marker = params[:1] if params[:1] in ("?", ">", "<", "=") else ""
                body = params[len(marker):]
                if final in "hl" and inter == "":
                    modes = body.split(";")
                    for mode in modes:
                        counts["CSI %s%s %s" % (marker, mode, final)] += 1
                    if len(modes) > 1:
                        counts["CSI %s... %s with several modes" % (marker, final)] += 1
                elif final == "m" and marker == "" and inter == "":
                    counts["CSI m"] += 1
                    for p in sgr_parameters(body):
                        counts["  SGR " + p] += 1
                else:
                    counts["CSI %s%s%s" % (marker, inter.replace(" ", "SP "), final)] += 1
                i = m.end()
                continue
            m = STRING_RE.match(data, i)
            if m:
                kind = {"]": "OSC", "P": "DCS", "_": "APC", "^": "PM", "X": "SOS"}[m.group(1).decode()]
                if kind == "OSC":
                    kind += " " + m.group(2).split(b";")[0].decode("latin-1")
                counts[kind] += 1
                i = m.end()
                continue
            if i + 1 < n and data[i + 1:i + 2] in (b"]", b"P", b"_", b"^", b"X"):
                counts["unterminated string ESC " + chr(data[i + 1])] += 1
                i += 2
                continue
            m = ESC_RE.match(data, i)
            if m:
                counts["ESC " + (m.group(1) + m.group(2)).decode()] += 1
                i = m.end()
                continue
            counts["ESC at the end"] += 1
            i += 1
            continue
        if b in CONTROLS:
            counts[CONTROLS[b]] += 1
        elif b < 0x20 and b not in (10, 13):
            counts["control 0x%02X" % b] += 1
        elif b >= 0x80:
            counts["byte >= 0x80"] += 1
        i += 1
    return counts


def sgr_parameters(body):
    """The SGR parameters one by one; 38/48 with their colour form (5 = 256, 2 = direct)."""
    fields = body.split(";") if body else ["0"]
    out, i = [], 0
    while i < len(fields):
        f = fields[i] or "0"
        if ":" in f:
            out.append(":".join(f.split(":")[:2]))
        elif f in ("38", "48", "58") and i + 1 < len(fields):
            form = fields[i + 1]
            out.append(f + ";" + form)
            i += 2 + {"5": 1, "2": 3}.get(form, 0)
            continue
        else:
            out.append(f)
        i += 1
    return out
