"""Drawing and text on a Lumenwick terminal, from the board's side.

    import lumenwick
    term = lumenwick.Terminal(port)      # anything with write(): a pyserial port,
                                         # a MicroPython UART, sys.stdout
    term.ink(0, 255, 0, 2)
    term.line(10, 10, 200, 100)
    size = term.querySize()              # (width, height), or None: no Lumenwick there

Each call sends one whole command with one write(). Numbers are cut toward zero and
held to the 32-bit range, so every argument gives a command the terminal accepts:
coordinates outside the layer are clipped there, colour components held to 0..255.

The two questions (querySize, cursorPosition) read the answer with read(1) from the
port, or from the reader given to Terminal. read(1) must come back by itself when
nothing arrives (a pyserial port opened with a timeout, a MicroPython UART with
timeout=...), returning b"" or None. Other bytes that arrive meanwhile are dropped.

Standard library only; runs under MicroPython too.
"""

import time

BLACK, RED, GREEN, YELLOW, BLUE, MAGENTA, CYAN, WHITE = 0, 1, 2, 3, 4, 5, 6, 7
DEFAULT = 9  # the terminal's own text colour

PLAIN, BOLD, DIM, UNDERLINE, REVERSE = 0, 1, 2, 4, 8

_LOW = -2147483648
_HIGH = 2147483647

try:
    _ticks = time.ticks_ms  # MicroPython: wraps around, compare with ticks_diff
    _ticksDiff = time.ticks_diff
except AttributeError:
    def _ticks():
        return int(time.monotonic() * 1000)

    def _ticksDiff(a, b):
        return a - b


def _number(value):
    """The decimal text of value, cut toward zero and held to 32 bits: past that the
    terminal holds the number itself, but a long enough one would make the command
    too long to be accepted."""
    if isinstance(value, float):
        if value != value:
            raise ValueError("not a number")
        if value >= _HIGH:
            return str(_HIGH)
        if value <= _LOW:
            return str(_LOW)
    value = int(value)
    if value > _HIGH:
        value = _HIGH
    elif value < _LOW:
        value = _LOW
    return str(value)


def _colour(base, colour):
    if isinstance(colour, int) and 0 <= colour <= 7:
        return base + str(colour)
    return base + "9"


class _Reply:
    """Matches a reply shaped like pattern, '#' standing for a number of 1 to 9
    digits. A byte that does not fit restarts the match and may itself begin it."""

    def __init__(self, pattern):
        self.pattern = pattern
        self.restart()

    def restart(self):
        self.at = 0
        self.values = []
        self.digits = ""

    def feed(self, byte):
        """Takes one byte (an int); returns the numbers once the reply is complete."""
        c = chr(byte)
        while True:
            want = self.pattern[self.at]
            if want == "#":
                if "0" <= c <= "9" and len(self.digits) < 9:
                    self.digits += c
                    return None
                if self.digits and len(self.values) < 2:
                    self.values.append(int(self.digits))
                    self.digits = ""
                    self.at += 1
                    continue
            elif c == want:
                self.at += 1
                if self.at == len(self.pattern):
                    values = tuple(self.values)
                    self.restart()
                    return values
                return None
            if self.at == 0:
                return None
            self.restart()


class Terminal:
    def __init__(self, port, reader=None):
        """port: has write(); reader: has read(), by default the port itself."""
        self._port = port
        self._reader = port if reader is None else reader
        self._textStream = False  # the port takes str (sys.stdout under CPython)

    def _send(self, data):
        if not self._textStream:
            try:
                self._port.write(data.encode() if isinstance(data, str) else data)
                return
            except TypeError:
                self._textStream = True
        self._port.write(data if isinstance(data, str) else bytes(data).decode("latin-1"))
        # A console stream holds back a line until its end; commands end in CR.
        self._flush()

    def _flush(self):
        flush = getattr(self._port, "flush", None)
        if flush is not None:
            flush()

    def _graphics(self, name, *values):
        self._send("\x10" + name + " " + ",".join([_number(v) for v in values]) + "\r")

    # --- graphics: pixels from (0,0) at the top left of the layer ----------------

    def arc(self, x1, y1, x2, y2, a1, a2):
        """Outline of the ellipse inside the rectangle, clockwise from bearing a1 to
        a2 in degrees (0 up, 90 right); equal bearings draw the whole ellipse."""
        self._graphics("ARC", x1, y1, x2, y2, a1, a2)

    def clear(self, x1, y1, x2, y2):
        """Paints the rectangle black (see-through), both corners included."""
        self._graphics("CLEAR", x1, y1, x2, y2)

    def drawTo(self, x, y):
        """Line from the pen position to (x, y)."""
        self._graphics("DRAWTO", x, y)

    def fill(self, x, y):
        """Fills the area around (x, y) bounded by pixels of the pen colour."""
        self._graphics("FILL", x, y)

    def ink(self, red, green, blue, width=1):
        """Pen colour (components held to 0..255) and width. Black erases."""
        self._graphics("INK", red, green, blue, width)

    def line(self, x1, y1, x2, y2):
        """Line from (x1, y1) to (x2, y2); the pen ends at (x2, y2)."""
        self._graphics("LINE", x1, y1, x2, y2)

    def moveTo(self, x, y):
        """Moves the pen without drawing."""
        self._graphics("MOVETO", x, y)

    def plot(self, x, y):
        """Sets one pixel to the pen colour."""
        self._graphics("PLOT", x, y)

    def scroll(self, x1, y1, x2, y2, dx, dy):
        """Moves the rectangle's content dx right and dy down; the uncovered strips
        turn black."""
        self._graphics("SCROLL", x1, y1, x2, y2, dx, dy)

    def querySize(self, timeout=0.5):
        """(width, height) of the graphics layer in pixels, or None when no answer
        came within timeout seconds (no Lumenwick on the line, or a paste running)."""
        self._send("\x10?\r")
        return self._await("#, #\r", timeout)

    # --- text --------------------------------------------------------------------

    def text(self, text):
        """Sends text (str, or bytes for codes of your own) as it is."""
        self._send(text)

    def cursorTo(self, row, column):
        """Moves the cursor to row 1..24, column 1..80; held to the screen."""
        # A sign is no parameter byte of an escape sequence: hold at 1 here; the
        # terminal holds large values itself.
        self._send("\x1b[" + _number(max(row, 1)) + ";" + _number(max(column, 1)) + "H")

    def showCursor(self, visible=True):
        self._send("\x1b[?25h" if visible else "\x1b[?25l")

    def textAttributes(self, style=PLAIN, foreground=DEFAULT, background=DEFAULT):
        """Sets style (BOLD | DIM | UNDERLINE | REVERSE) and colours at once; the
        terminal cannot switch one style off alone, so this starts from plain."""
        codes = "0"
        for bit, code in ((BOLD, ";1"), (DIM, ";2"), (UNDERLINE, ";4"), (REVERSE, ";7")):
            if style & bit:
                codes += code
        self._send("\x1b[" + codes + ";" + _colour("3", foreground) + ";" +
                   _colour("4", background) + "m")

    def textColour(self, foreground=DEFAULT, background=DEFAULT):
        """Changes the colours only; the style stays."""
        self._send("\x1b[" + _colour("3", foreground) + ";" + _colour("4", background) + "m")

    def textReset(self):
        """Plain text in the default colours."""
        self._send("\x1b[0m")

    def clearScreen(self):
        """Blanks the screen in the current background colour and homes the cursor."""
        self._send("\x1b[2J\x1b[H")

    def clearLine(self):
        """Blanks the cursor's row; the cursor stays."""
        self._send("\x1b[2K")

    def clearToEndOfLine(self):
        self._send("\x1b[K")

    def cursorPosition(self, timeout=0.5):
        """(row, column) of the cursor (column 81 while a wrap is pending), or None
        when no answer came within timeout seconds."""
        self._send("\x1b[6n")
        return self._await("\x1b[#;#R", timeout)

    def _await(self, pattern, timeout):
        self._flush()  # the question must be on the line before we wait for its answer
        reply = _Reply(pattern)
        start = _ticks()
        limit = int(timeout * 1000)
        while _ticksDiff(_ticks(), start) < limit:
            data = self._reader.read(1)
            if not data:
                continue
            if isinstance(data, str):
                data = data.encode()
            for byte in data:
                values = reply.feed(byte)
                if values:
                    return values
        return None
