"""The Python module on its own: the bytes it writes, the ports it writes to, and how it
reads the terminal's answers. What those bytes do on the terminal is tested in
board/tests/board_test.cpp."""

import io
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lumenwick  # noqa: E402
from lumenwick import Terminal  # noqa: E402


class Port:
    """Records writes; read(1) serves a script in which None stands for a read that
    timed out (as a MicroPython UART returns) and b"" for one that found nothing (as
    pyserial does)."""

    def __init__(self, script=()):
        self.writes = []
        self.script = list(script)
        self.flushes = 0

    def write(self, data):
        self.writes.append(bytes(data))

    def flush(self):
        self.flushes += 1

    def read(self, count):
        assert count == 1
        if not self.script:
            return b""
        return self.script.pop(0)


def replyScript(text):
    return [bytes([b]) for b in text]


class Formatting(unittest.TestCase):
    def test_each_call_is_one_whole_write(self):
        cases = [
            (lambda t: t.arc(1, -2, 300, 400, 0, 359), b"\x10ARC 1,-2,300,400,0,359\r"),
            (lambda t: t.clear(0, 0, 639, 383), b"\x10CLEAR 0,0,639,383\r"),
            (lambda t: t.drawTo(-7, 7), b"\x10DRAWTO -7,7\r"),
            (lambda t: t.fill(12, 34), b"\x10FILL 12,34\r"),
            (lambda t: t.ink(0, 255, 0), b"\x10INK 0,255,0,1\r"),
            (lambda t: t.line(10, 20, 30, 40), b"\x10LINE 10,20,30,40\r"),
            (lambda t: t.moveTo(0, 0), b"\x10MOVETO 0,0\r"),
            (lambda t: t.plot(5, 6), b"\x10PLOT 5,6\r"),
            (lambda t: t.scroll(0, 0, 99, 49, -3, 0), b"\x10SCROLL 0,0,99,49,-3,0\r"),
            (lambda t: t.cursorTo(5, 10), b"\x1b[5;10H"),
            (lambda t: t.showCursor(False), b"\x1b[?25l"),
            (lambda t: t.showCursor(), b"\x1b[?25h"),
            (lambda t: t.textAttributes(lumenwick.BOLD | lumenwick.REVERSE, lumenwick.RED),
             b"\x1b[0;1;7;31;49m"),
            (lambda t: t.textAttributes(), b"\x1b[0;39;49m"),
            (lambda t: t.textColour(lumenwick.WHITE, lumenwick.BLUE), b"\x1b[37;44m"),
            (lambda t: t.textReset(), b"\x1b[0m"),
            (lambda t: t.clearScreen(), b"\x1b[2J\x1b[H"),
            (lambda t: t.clearLine(), b"\x1b[2K"),
            (lambda t: t.clearToEndOfLine(), b"\x1b[K"),
            (lambda t: t.text("ok\r\n"), b"ok\r\n"),
            (lambda t: t.text(b"\x01\xff"), b"\x01\xff"),
        ]
        for call, expected in cases:
            port = Port()
            call(Terminal(port))
            self.assertEqual(port.writes, [expected])
            self.assertEqual(port.flushes, 0, "a serial port's flush waits for the line")

    def test_numbers_are_cut_toward_zero_and_held_to_32_bits(self):
        cases = [
            (3.99, "3"), (-3.99, "-3"), (-0.5, "0"), (True, "1"),
            (2 ** 31 - 1, "2147483647"), (2 ** 31, "2147483647"), (10 ** 40, "2147483647"),
            (-2 ** 31, "-2147483648"), (-2 ** 31 - 1, "-2147483648"), (-10 ** 40, "-2147483648"),
            (1e300, "2147483647"), (float("-inf"), "-2147483648"), (2147483647.9, "2147483647"),
        ]
        for value, text in cases:
            port = Port()
            Terminal(port).plot(value, 0)
            self.assertEqual(port.writes, [b"\x10PLOT " + text.encode() + b",0\r"], value)

    def test_the_longest_command_fits(self):
        port = Port()
        Terminal(port).scroll(*[-10 ** 20] * 6)
        self.assertLessEqual(len(port.writes[0]), 250)

    def test_not_a_number_is_refused_before_anything_is_sent(self):
        port = Port()
        with self.assertRaises(ValueError):
            Terminal(port).line(0, 0, float("nan"), 0)
        self.assertEqual(port.writes, [])

    def test_cursor_targets_below_one_are_held(self):
        port = Port()
        t = Terminal(port)
        t.cursorTo(0, -5)
        t.cursorTo(-10 ** 30, 10 ** 30)
        self.assertEqual(port.writes, [b"\x1b[1;1H", b"\x1b[1;2147483647H"])

    def test_unknown_colours_are_the_default(self):
        port = Port()
        Terminal(port).textColour(8, -1)
        Terminal(port).textColour("red", None)
        self.assertEqual(port.writes, [b"\x1b[39;49m"] * 2)


class Ports(unittest.TestCase):
    def test_a_text_stream_gets_str_and_is_flushed(self):
        # sys.stdout under CPython takes str only and holds text back until a line ends.
        raw = io.BytesIO()
        stream = io.TextIOWrapper(raw, encoding="latin-1", newline="")
        t = Terminal(stream)
        t.line(1, 2, 3, 4)
        self.assertEqual(raw.getvalue(), b"\x10LINE 1,2,3,4\r")
        t.text(b"\xff")
        t.text("x")
        self.assertEqual(raw.getvalue(), b"\x10LINE 1,2,3,4\r\xffx")

    def test_bytes_of_any_kind_go_out_as_they_are(self):
        port = Port()
        Terminal(port).text(bytearray(b"ab"))
        self.assertEqual(port.writes, [b"ab"])


class Questions(unittest.TestCase):
    def test_size_answers(self):
        cases = [
            ([b"8", b"0", b"0", b",", b" ", b"4", b"5", b"6", b"\r"], (800, 456)),
            ([None, b"", None] + replyScript(b"640, 384\r"), (640, 384)),  # silences first
            (replyScript(b"abc\x1b[A800, 456\r"), (800, 456)),  # keys typed before it
            (replyScript(b"12, x640, 384\r"), (640, 384)),  # a broken start
            (replyScript(b"7640, 384\r"), (7640, 384)),
        ]
        for script, size in cases:
            port = Port(script)
            self.assertEqual(Terminal(port).querySize(timeout=1), size, script)
            self.assertEqual(port.writes, [b"\x10?\r"])
            self.assertEqual(port.flushes, 1, "the question is on the line before the wait")

    def test_no_answer_comes_back_after_the_timeout(self):
        for script in ([], [None] * 10, replyScript(b"800, 456"), replyScript(b"800,456\r")):
            port = Port(script)
            start = time.monotonic()
            self.assertIsNone(Terminal(port).querySize(timeout=0.2), script)
            self.assertGreaterEqual(time.monotonic() - start, 0.19)
            self.assertLess(time.monotonic() - start, 2)

    def test_a_separate_reader(self):
        port, reader = Port(), Port(replyScript(b"\x1b[12;81R"))
        self.assertEqual(Terminal(port, reader).cursorPosition(timeout=1), (12, 81))
        self.assertEqual(port.writes, [b"\x1b[6n"])

    def test_cursor_reports(self):
        cases = [
            (b"\x1b[3;5R", (3, 5)),
            (b"\x1b\x1b[1;1R", (1, 1)),
            (b"x\x1b[A\x1b[24;80R", (24, 80)),
            (b"\x1b[;5R", None),
            (b"\x1b[3;5", None),
        ]
        for text, position in cases:
            self.assertEqual(Terminal(Port(replyScript(text))).cursorPosition(timeout=0.1), position, text)

    def test_a_text_reader(self):
        class TextReader:
            def __init__(self, text):
                self.text = text

            def read(self, count):
                data, self.text = self.text[:count], self.text[count:]
                return data

        self.assertEqual(Terminal(Port(), TextReader("800, 456\r")).querySize(), (800, 456))


if __name__ == "__main__":
    unittest.main()
