#!/usr/bin/env python3
"""Start-up, end to end: whatever message boxes start-up shows, the window comes up at
its full size and centred once the user raises it.

A palette file with an error beside the executable makes start-up say so in a box
before the window has its size. The box takes the keyboard, so the application counts
as activated; it is the window's own first activation that must centre it and fix its
size, or the 80 x 24 screen would stay cut off.
"""

import os
import shutil
import signal
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import Lumenwick  # noqa: E402

PALETTE_ERROR = "\n      Error reading .PAL file, using default VT palette      \n"
STATUS_LINE = 14  # pixels above the screen's frame
FRAME = 2

desktop = None


def setUpModule():
    global desktop
    desktop = harness.module_desktop()


tearDownModule = harness.stop_module_desktop


class StartUpBoxes(unittest.TestCase):
    def setUp(self):
        self.term = None
        self.folder = os.path.join(desktop.workdir, "beside")
        os.makedirs(self.folder, exist_ok=True)
        self.binary = os.path.join(self.folder, "Lumenwick")
        shutil.copy(harness.lumenwick_binary(), self.binary)

    def tearDown(self):
        if self.term:
            self.term.kill()
        shutil.rmtree(self.folder, ignore_errors=True)

    def size_and_centre(self, term):
        x, y, width, height = term.geometry()
        return (width, height), (x + width // 2, y + height // 2)

    def test_bad_palette_file(self):
        # The size and place the window has when start-up shows no box.
        self.term = Lumenwick(desktop, binary=self.binary)
        size, centre = self.size_and_centre(self.term)
        w, h = self.term.cell_size()
        self.assertEqual(size, (80 * w + 2 * FRAME, STATUS_LINE + 24 * h + 3 * FRAME))
        # Centred on the screen (the decorations move it by a few pixels).
        self.assertLess(abs(centre[0] - desktop.width // 2), 12)
        self.assertLess(abs(centre[1] - desktop.height // 2), 40)
        self.assertEqual(self.term.exit(), 0)

        with open(os.path.join(self.folder, "Lumenwick.pal"), "w") as f:
            f.write("garbage\n")
        shown = []

        def answer_the_box(term):
            box = term.message_box(timeout=20)
            shown.append(term.read_message(close=False))
            term.key("Return", window=box)
            term.wait_gone(box)

        self.term = Lumenwick(desktop, binary=self.binary, at_start=answer_the_box)
        self.assertEqual(shown, [PALETTE_ERROR])
        self.assertEqual(self.size_and_centre(self.term), (size, centre))
        self.assertEqual(self.term.exit(), 0)


class WindowIcon(unittest.TestCase):
    def test_the_task_bar_shows_the_programs_own_icon(self):
        term = Lumenwick(desktop)
        try:
            icons = harness.window_icons(desktop.run, term.window)
            sizes = sorted(icons)
            self.assertIn((32, 32), icons, "icon sizes: %r" % sizes)
            own = harness.png_argb(os.path.join(harness.REPO, "packaging/icons/png/32x32/lumenwick.png"))
            # Qt may premultiply or round the alpha of soft edges; the opaque pixels must be ours.
            opaque = [k for k, p in enumerate(own) if p >> 24 == 0xFF]
            self.assertGreater(len(opaque), 100)
            self.assertEqual([icons[(32, 32)][k] for k in opaque], [own[k] for k in opaque])
            self.assertEqual(term.exit(), 0)
        finally:
            term.kill()


class StartHint(unittest.TestCase):
    def test_the_empty_screen_says_how_to_begin_until_the_first_key(self):
        term = Lumenwick(desktop)
        try:
            band = term.cell_rect(1, 12, 80, 1)

            def lit():
                return term.screenshot().count(*band, lambda p: not harness.is_black(p))
            harness.wait_until(lambda: lit() > 200, harness.PATIENCE, "the hint over the middle of the screen")
            self.assertNotIn("CONNECT", term.screen_text(), "the hint is not in the screen's text")
            term.type("x")
            harness.wait_until(lambda: lit() == 0, harness.PATIENCE, "the hint to go with the first key")
            self.assertEqual(term.screen_text().strip(), "x")
            self.assertEqual(term.exit(), 0)
        finally:
            term.kill()


class InstalledProgram(unittest.TestCase):
    """A copy laid out as the package installs it (prefix/usr/bin): the file dialogs
    start in the home folder, so a plain name typed for the log lands there."""

    def test_the_log_dialog_starts_in_the_home_folder(self):
        folder = os.path.join(desktop.workdir, "installed", "usr", "bin")
        os.makedirs(folder, exist_ok=True)
        binary = os.path.join(folder, "Lumenwick")
        shutil.copy(harness.lumenwick_binary(), binary)
        term = Lumenwick(desktop, binary=binary)
        try:
            term.choose("LOG to file")
            term.answer_file_dialog("mylog.txt")
            home_log = os.path.join(term.workdir, "mylog.txt")  # the harness's HOME
            harness.wait_until(lambda: os.path.exists(home_log), harness.PATIENCE, "mylog.txt in the home folder")
            self.assertFalse(os.path.exists(os.path.join(folder, "mylog.txt")))
            term.choose("STOP logging", logging=True)
            self.assertEqual(term.exit(), 0)
        finally:
            term.kill()
            shutil.rmtree(os.path.join(desktop.workdir, "installed"), ignore_errors=True)


def main():
    return harness.run_unittests("start-up")


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
