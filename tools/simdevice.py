#!/usr/bin/env python3
"""A small simulated board behind a pseudo-terminal, for trying Lumenwick without hardware.

The board's serial port is the slave side of a pseudo-terminal, reachable under a
stable path (a symbolic link, like the ones under /dev/serial/by-id):
$XDG_RUNTIME_DIR/lumenwick-sim, or /tmp/lumenwick-sim-$USER when XDG_RUNTIME_DIR is
unset. The path is printed on the first line of standard output. Connect the terminal
to it (CONNECT, then for example /run/user/1000/lumenwick-sim:115200).

Whenever the terminal opens the line, the board greets it as a real board greets after a
reset: a line naming its demo command, and its prompt. The board shows the prompt
"sim> ", echoes what is typed (CR as CR LF) and knows a few
commands: help, ver, time, echo <text> and demo. The demo shows colours, a bell, the
cursor position report and graphics scaled to the size the terminal reports; it talks
to the terminal through the board library's Python module (board/python/lumenwick.py),
as a Python board would.

The terminal may disconnect and connect again as often as it likes. Ctrl+C, SIGTERM
or SIGHUP ends the board quietly and removes the link, however many of them arrive
and whenever.

Python 3 standard library only.
"""

import argparse
import errno
import fcntl
import getpass
import os
import re
import select
import signal
import struct
import sys
import termios
import time
import tty

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "board", "python"))
import lumenwick  # noqa: E402

PROMPT = b"sim> "
GREETING = "Simulated board ready: type demo for colours and graphics, help for the commands"
VERSION = "Lumenwick simulated board 1.0"

HELP = [
    "commands:",
    "  help         this list",
    "  ver          version of the board",
    "  time         the board's clock",
    "  echo <text>  says the text back",
    "  demo         colours, graphics, cursor report and bell",
]


TIOCPKT_FLUSHREAD = 1
TIOCPKT_FLUSHWRITE = 2


def default_link():
    run = os.environ.get("XDG_RUNTIME_DIR")
    if run:
        return os.path.join(run, "lumenwick-sim")
    return "/tmp/lumenwick-sim-" + getpass.getuser()


class Log:
    """What the board received and understood, one line per event, for tests."""

    def __init__(self, path):
        self.file = open(path, "a", buffering=1) if path else None

    def __call__(self, text):
        if self.file:
            self.file.write(text + "\n")

    def close(self):
        if self.file:
            self.file.close()


class ReplyReader:
    """read(1) over what the board received, for the module's questions: one byte, or
    nothing after 50 ms."""

    def __init__(self, board):
        self.board = board

    def read(self, count):
        if not self.board.pending:
            self.board.receive(0.05)
        data = bytes(self.board.pending[:count])
        del self.board.pending[:count]
        return data


class Board:
    def __init__(self, log):
        self.log = log
        self.master, self.slave = os.openpty()
        # The board keeps its own end of the slave open: with no one holding it, reads
        # on the master would fail with EIO between two connections of the terminal.
        # Raw, so that nothing the board writes is echoed back to it.
        tty.setraw(self.slave)
        # Packet mode: the master also hears of the flush a terminal makes when it opens
        # the line, which is when the board greets it.
        fcntl.ioctl(self.master, termios.TIOCPKT, struct.pack("i", 1))
        flags = fcntl.fcntl(self.master, fcntl.F_GETFL)
        fcntl.fcntl(self.master, fcntl.F_SETFL, flags | os.O_NONBLOCK)
        self.path = os.ttyname(self.slave)
        self.pending = bytearray()  # received, not yet handled
        self.line = bytearray()
        self.skip_lf = False
        self.term = lumenwick.Terminal(self, ReplyReader(self))

    def close(self):
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass

    # --- the wire ------------------------------------------------------------

    def write(self, data):
        """The module's port."""
        self.send(data)

    def send(self, data):
        """Writes everything unless no one reads for a second (then the rest is
        dropped, as a board's UART would)."""
        if isinstance(data, str):
            data = data.encode("latin-1")
        view = memoryview(data)
        deadline = time.monotonic() + 1.0
        while view:
            try:
                n = os.write(self.master, view)
                view = view[n:]
            except BlockingIOError:
                if time.monotonic() > deadline:
                    self.log("dropped %d bytes" % len(view))
                    return
                select.select([], [self.master], [], 0.05)
            except OSError as e:
                if e.errno != errno.EIO:
                    raise
                return

    def receive(self, timeout):
        """Appends what arrives within `timeout` seconds to the pending bytes."""
        ready, _, _ = select.select([self.master], [], [], timeout)
        if not ready:
            return False
        try:
            data = os.read(self.master, 4096)
        except BlockingIOError:
            return False
        except OSError as e:
            if e.errno != errno.EIO:
                raise
            time.sleep(0.1)  # no one has the slave open
            return False
        # In packet mode each read is either data after a zero byte, or one byte of
        # flags about the line.
        if not data:
            return False
        if data[0] != 0:
            if data[0] & (TIOCPKT_FLUSHREAD | TIOCPKT_FLUSHWRITE):
                self.greet()
            return False
        data = data[1:]
        if data:
            self.log("rx " + data.hex())
            self.pending += data
        return bool(data)

    def greet(self):
        """The terminal has just opened the line (and flushed it): what a board prints
        after a reset, so that the user sees at once where they are."""
        self.log("greet")
        self.pending.clear()
        self.line.clear()
        self.skip_lf = False
        self.send("\r\n" + GREETING + "\r\n")
        self.send(PROMPT)

    # --- the console ---------------------------------------------------------

    def handle_pending(self):
        while self.pending:
            b = self.pending[0]
            if b == 0x1B:
                # A key that sends an escape sequence: not for this console.
                m = re.match(rb"\x1b(\[[0-9;?]*[ -/]*[@-~]|O.|[^\[O])", self.pending)
                if not m:
                    if len(self.pending) < 8:
                        return  # wait for the rest
                    del self.pending[0]
                    continue
                del self.pending[:m.end()]
                continue
            del self.pending[0]
            self.key(b)

    def key(self, b):
        if b == 0x0A and self.skip_lf:
            self.skip_lf = False
            return
        self.skip_lf = False
        if b == 0x0D or b == 0x0A:
            self.skip_lf = b == 0x0D
            self.send(b"\r\n")
            text = self.line.decode("latin-1")
            self.line.clear()
            self.command(text)
            self.send(PROMPT)
        elif b in (0x08, 0x7F):
            if self.line:
                self.line.pop()
                self.send(b"\b \b")
        elif b == 0x03:
            self.line.clear()
            self.send(b"^C\r\n" + PROMPT)
        elif 0x20 <= b < 0x7F:
            self.line.append(b)
            self.send(bytes([b]))

    def say(self, text=""):
        self.send(text.replace("\n", "\r\n") + "\r\n")

    def command(self, text):
        words = text.strip().split(None, 1)
        if not words:
            return
        name = words[0].lower()
        rest = words[1] if len(words) > 1 else ""
        self.log("command " + text.strip())
        if name == "help":
            self.say("\n".join(HELP))
        elif name == "ver":
            self.say(VERSION)
        elif name == "time":
            self.say(time.strftime("%Y-%m-%d %H:%M:%S"))
        elif name == "echo":
            self.say(rest)
        elif name == "demo":
            self.demo()
        else:
            self.say("unknown command: %s (try help)" % words[0])

    # --- the demonstration ---------------------------------------------------

    def graphics_size(self):
        size = self.term.querySize(timeout=2.0)
        if not size:
            self.log("size-timeout")
            return None
        self.log("size-reply %d,%d" % size)
        return size

    def cursor_position(self):
        position = self.term.cursorPosition(timeout=2.0)
        if not position:
            self.log("cpr-timeout")
            return None
        self.log("cpr %d,%d" % position)
        return position

    def demo(self):
        t = self.term
        t.textAttributes(lumenwick.BOLD)
        t.text("Lumenwick demo")
        t.textReset()
        t.text("\r\n")
        for colour, name in ((lumenwick.RED, "red"), (lumenwick.GREEN, "green"),
                             (lumenwick.YELLOW, "yellow"), (lumenwick.BLUE, "blue"),
                             (lumenwick.MAGENTA, "magenta"), (lumenwick.CYAN, "cyan"),
                             (lumenwick.WHITE, "white")):
            t.textColour(colour)
            t.text(name + " ")
        t.textReset()
        t.text("\r\n")
        t.textAttributes(lumenwick.BOLD, lumenwick.GREEN)
        t.text("bold green")
        t.textReset()
        t.text(" ")
        t.textAttributes(lumenwick.REVERSE)
        t.text(" reverse ")
        t.textReset()
        t.text(" ")
        t.textAttributes(lumenwick.BOLD | lumenwick.REVERSE, lumenwick.YELLOW)
        t.text(" bold reverse yellow ")
        t.textReset()
        t.text("\r\n")

        size = self.graphics_size()
        if size:
            self.say("graphics layer %d x %d" % size)
            w, h = size
        else:
            self.say("no answer to the graphics size query")
            w, h = 640, 384
        # Drawings in the lower half, below the text, scaled to the layer.
        x = lambda f: int(f * (w - 1))
        y = lambda f: int(f * (h - 1))
        t.clear(0, y(0.5), w - 1, h - 1)
        t.ink(0, 255, 0, 2)
        t.line(x(0.02), y(0.55), x(0.3), y(0.95))
        t.line(x(0.02), y(0.95), x(0.3), y(0.55))
        t.ink(0, 255, 255, 3)
        t.arc(x(0.35), y(0.55), x(0.55), y(0.95), 0, 270)
        # A closed outline in the pen colour, then filled from inside.
        t.ink(0, 255, 0, 1)
        t.moveTo(x(0.62), y(0.6))
        for fx, fy in ((0.95, 0.6), (0.95, 0.92), (0.62, 0.92), (0.62, 0.6)):
            t.drawTo(x(fx), y(fy))
        t.fill(x(0.78), y(0.76))
        t.ink(255, 255, 0, 1)
        for i in range(20):
            t.plot(x(0.35 + i * 0.01), y(0.52))

        position = self.cursor_position()
        if position:
            self.say("cursor position report: row %d, column %d" % position)
        else:
            self.say("no cursor position report")
        self.send(b"\x07")
        self.say("bell! demo done")


def make_link(link, target):
    if os.path.islink(link):
        os.unlink(link)  # left over from a board that did not end cleanly
    elif os.path.exists(link):
        sys.exit("simdevice: %s exists and is not a symbolic link" % link)
    os.symlink(target, link)


def remove_link(link, target):
    try:
        if os.readlink(link) == target:
            os.unlink(link)
    except OSError:
        pass


def main():
    made = {"log": None, "board": None, "link": None}
    ending = {"by": None}

    def end():
        """Removes the link and lets go of everything made so far; safe at any point
        of start-up."""
        log, board, link = made["log"], made["board"], made["link"]
        if link and board:
            remove_link(link, board.path)
        if board:
            board.close()
        if log:
            log("stopped")
            log.close()

    def on_signal(*_):
        # The first signal ends the board right here, wherever start-up or the loop
        # was; later ones (a second Ctrl+C, the SIGTERM of the script that started it)
        # find the end under way and do nothing, so they cannot interrupt it.
        if ending["by"]:
            return
        ending["by"] = "signal"
        try:
            end()
        except OSError:
            pass  # the log could not take its last line; the link is gone already
        os._exit(0)

    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, on_signal)

    parser = argparse.ArgumentParser(description="Simulated board on a pseudo-terminal for Lumenwick.")
    parser.add_argument("--link", default=default_link(),
                        help="path of the symbolic link to the board's port (default: %(default)s)")
    parser.add_argument("--log", help="append what the board receives to this file")
    args = parser.parse_args()

    try:
        log = made["log"] = Log(args.log)
        board = made["board"] = Board(log)
        made["link"] = args.link  # before it exists: end() removes it only if it is ours
        make_link(args.link, board.path)
        print(args.link, flush=True)
        print("connect with: %s:115200   (Ctrl+C ends the board)" % args.link, flush=True)
        log("ready %s -> %s" % (args.link, board.path))
        while True:
            if board.receive(0.5):
                board.handle_pending()
    finally:
        # Reached without a signal only when start-up fails; a signal from here on
        # leaves the end to this block.
        if not ending["by"]:
            ending["by"] = "main"
            end()


if __name__ == "__main__":
    sys.exit(main())
