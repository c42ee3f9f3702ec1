#!/usr/bin/env python3
"""A board that speaks UTF-8, as a user meets it: the "UTF-8" entry of the context menu
for the board's port, text the board prints shown and given back by the copy view, the
characters drawn (wide ones across two cells), keys with accents reaching the board in
UTF-8, and the setting kept for that port alone, across a restart, in a file of its own
(the ten-line settings file is the same as ever).
"""

import os
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import wait_until  # noqa: E402

SENSOR = "23.5 \u00b0C \u25cf ok \u2014 na\u00efve \u65e5\u672c"


def setUpModule():
    harness.module_desktop()


def tearDownModule():
    harness.stop_module_desktop()


def inked(shot, rect):
    """How many pixels of an area are not the black background."""
    left, top, width, height = rect
    return shot.count(left, top, width, height, lambda p: max(p) > 60)


class Utf8Board(harness.TerminalCase):
    def connect_utf8(self):
        self.term.connect(self.device.path + ":115200")
        self.term.wait_title("%s:115200   %s" % (self.device.path, harness.OFFLINE_CAPTION))
        self.term.choose("UTF-8")

    def test_what_the_board_prints_is_shown_and_copied_back(self):
        self.connect_utf8()
        self.device.send(("\x1b[2J\x1b[H" + SENSOR + "\r\n").encode("utf-8"))
        self.device.sync()
        text = self.term.wait_screen_text(SENSOR)
        self.assertEqual(text.split("\n")[0], SENSOR)
        # Drawn: every character has ink, and each of the two East Asian ones covers both
        # its cells (columns 23-24 and 25-26).
        shot = self.term.screenshot()
        column = 1
        for c in SENSOR:
            width = harness.cells_of(c)
            if c != " ":
                for half in range(width):
                    self.assertGreater(inked(shot, self.term.cell_rect(column + half, 1)), 3,
                                       "cell %d of %r is blank" % (column + half, c))
            column += width
        self.assertEqual(column - 1, len(SENSOR) + 2)

    def test_keys_with_accents_reach_the_board_in_utf8(self):
        self.connect_utf8()
        self.device.take()
        self.term.type("\u00e9\u00fc\u00df")
        self.assertEqual(self.device.read(at_least=6), "\u00e9\u00fc\u00df".encode("utf-8"))

    def test_the_setting_belongs_to_the_port_and_outlives_a_restart(self):
        other = harness.Device()
        try:
            self.connect_utf8()
            self.assertEqual(self.term.exit(), 0)
            folder = self.term.config_dir
            with open(os.path.join(folder, "Lumenwick.cfg")) as f:
                ten = f.read()
            with open(os.path.join(folder, "Lumenwick-ports.cfg")) as f:
                ports = f.read()
            self.assertEqual(ten.count("\n"), 10)
            self.assertTrue(ten.startswith("v3\n%s\n115200\n" % self.device.path), ten)
            self.assertNotIn("utf8", ten)
            self.assertIn("port %s\nutf8 on\n" % self.device.path, ports)

            # Started again with those two files: Ctrl+Space connects the remembered port,
            # whose text is UTF-8 at once.
            self.term = harness.Lumenwick(self.term.desktop, config=ten, files={"Lumenwick-ports.cfg": ports})
            self.term.key("ctrl+space")
            self.term.wait_title("%s:115200   %s" % (self.device.path, harness.OFFLINE_CAPTION))
            self.device.send("\x1b[2J\x1b[H\u00b0C\r\n".encode("utf-8"))
            self.device.sync()
            self.term.wait_screen_text("\u00b0C")

            # Another board keeps code page 437: the same two bytes are two glyphs.
            self.term.key("ctrl+space")
            self.term.wait_title(harness.OFFLINE_CAPTION)
            self.term.connect(other.path + ":115200")
            self.term.wait_title("%s:115200   %s" % (other.path, harness.OFFLINE_CAPTION))
            other.send("\x1b[2J\x1b[H\u00b0C\r\n".encode("utf-8"))
            other.sync()
            self.term.wait_screen_text("\u252c\u2591C")
        finally:
            other.close()


def main():
    return harness.run_unittests("UTF-8")


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
