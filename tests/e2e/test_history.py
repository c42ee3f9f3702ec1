#!/usr/bin/env python3
"""What scrolled past, found again; and the picture kept.

A board's 500-line boot log scrolls past the 24 rows: the copy view holds it all, the
history above the screen's rows, can find a line in it and show when each line came. A
full-screen program on the alternate screen leaves the history as it was. "save picture"
writes the screen as it is seen, text and graphics together, and "copy picture" puts the
same image on the clipboard.
"""

import os
import re
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

TIME = re.compile(r"^\d\d:\d\d:\d\d\.\d\d\d ")


def setUpModule():
    harness.module_desktop()


tearDownModule = harness.stop_module_desktop


class Connected(harness.TerminalCase):
    """A fresh Lumenwick connected to a device of its own."""

    def setUp(self):
        super().setUp()
        self.term.connect(self.device.path + ":115200")
        self.term.wait_title("%s:115200   %s" % (self.device.path, harness.OFFLINE_CAPTION))


def written_png(path):
    """True once the file holds a whole PNG, up to its closing chunk."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return False
    return data.startswith(b"\x89PNG") and data.endswith(b"IEND\xaeB`\x82")


def boot_log():
    lines = ["[%8.3f] boot line %03d: %s" % (n * 0.013, n, "probe" if n != 137 else "kernel panic averted")
             for n in range(1, 501)]
    return lines


class History(Connected):
    def send_boot_log(self):
        lines = boot_log()
        self.device.send("".join(line + "\r\n" for line in lines) + "login: ")
        self.term.wait_screen_text("login:", timeout=10)
        return lines

    def test_a_boot_log_that_scrolled_past_is_all_in_the_copy_view(self):
        lines = self.send_boot_log()
        text = self.term.copy_view_text().split("\n")
        # The line that marks the connect, the history, then the 24 rows; the last row is
        # the prompt, and the 23 above it the last lines of the log.
        self.assertTrue(harness.CONNECT_MARKER.match(text[0]), text[0])
        self.assertIn(" %s connected at " % self.device.path, text[0])
        self.assertEqual(len(text), 1 + 477 + 24, "the marker, history of 477 rows and the screen's 24")
        self.assertEqual(text[1:501], lines, "every line of the log, in order")
        self.assertEqual(text[-1], "login:")
        self.assertEqual("\n".join(text[-24:]), self.term.screen_text())

    def find_field_shown(self):
        """The find field's frame in the view's top right corner, where the history's
        short lines leave only the view's silver."""
        left, top, width, _ = self.term.screen_area()
        strip = self.term.desktop.pixels(left + width - 200, top + 2, 150, 30)
        return strip.count(0, 0, 150, 30, lambda p: not harness.is_silver(p)) > 100

    def test_find_and_the_time_of_each_line(self):
        self.send_boot_log()
        self.term.open_copy_view()
        # Ctrl+F, the text, Enter: the match is selected; Control-C copies the selection.
        self.term.key("ctrl+f")
        harness.wait_until(self.find_field_shown, harness.PATIENCE, "the find field")
        self.term.type("panic")
        self.term.key("Return")
        self.term.desktop.set_clipboard("\x01sentinel\x01")
        self.term.key("Escape")  # leaves the find field, the match stays selected
        self.term.key("ctrl+c")
        copied = harness.wait_until(lambda: (lambda c: c if c != "\x01sentinel\x01" else None)(
            self.term.desktop.clipboard()), harness.PATIENCE, "the match on the clipboard")
        self.assertEqual(copied, "panic")
        # The view's own context menu: the last entry shows each line's time.
        x, y = self.term.cell_point(40, 12)
        before = set(self.term.windows())
        self.term.desktop.click(x, y, button=3)
        menu = harness.wait_until(lambda: [w for w in self.term.windows() if w not in before], harness.PATIENCE,
                                  "the view's context menu")[0]
        self.term.desktop.xdotool("key", "Up", "Return")  # from the bottom: the last entry
        self.term.wait_gone(menu)
        self.term.desktop.set_clipboard("\x01sentinel\x01")
        self.term.key("ctrl+a", "ctrl+c")
        text = harness.wait_until(lambda: (lambda c: c if c != "\x01sentinel\x01" else None)(
            self.term.desktop.clipboard()), harness.PATIENCE, "the view's text on the clipboard").split("\n")
        self.term.key("Escape")
        timed = [line for line in text if TIME.match(line)]
        # The connect's marker has its time, every line of the log is complete; the
        # prompt's line is not.
        self.assertTrue(harness.CONNECT_MARKER.match(timed[0][13:]), timed[0])
        timed = timed[1:]
        self.assertEqual(len(timed), 500, text[:3])
        self.assertFalse(TIME.match(text[-1]), text[-1])
        stamps = [line[:12] for line in timed]
        self.assertEqual(stamps, sorted(stamps), "times in order")
        self.assertTrue(timed[136].endswith("kernel panic averted"), timed[136])

    def test_a_full_screen_program_leaves_the_history_as_it_was(self):
        self.send_boot_log()
        before = self.term.copy_view_text().split("\n")[:-24]
        board = harness.BoardProgram(self.device, ["vim", "-u", "NONE", "-i", "NONE", "-N"], self.term.workdir,
                                     env={"TERM": "xterm-256color", "HOME": self.term.workdir})
        try:
            self.term.wait_screen_text("~", timeout=10)
            self.term.type("ihello")
            self.term.key("Escape")
            self.term.type(":q!")
            self.term.key("Return")
            self.assertIsNotNone(board.wait(10), "vim did not end")
        finally:
            board.stop()
        after = self.term.copy_view_text().split("\n")[:-24]
        self.assertEqual(after, before)


class Picture(Connected):
    def draw(self):
        # Text, and a green line of the graphics layer across it; the cursor off so that
        # no blink comes between the picture and the capture.
        self.device.send("\x1b[?25l\x1b[2J\x1b[5;3Hpicture text under a line\r\n")
        self.device.send("\x10INK 0,255,0,3\r\x10LINE 0,80,600,95\r")
        self.term.wait_screen_text("picture text")
        harness.wait_until(self.line_shown, harness.PATIENCE, "the green line on the screen")

    def line_shown(self):
        left, top, width, height = self.term.screen_area()
        shot = self.term.desktop.pixels(left, top, width, height)
        return shot.count(0, 0, width, height, harness.is_green) > 500

    def captured(self):
        """The screen area as the X server shows it, as RGB bytes."""
        left, top, width, height = self.term.screen_area()
        shot = self.term.screenshot()
        rows = [shot.data[((top + y) * shot.width + left) * 3:((top + y) * shot.width + left + width) * 3]
                for y in range(height)]
        return width, height, b"".join(rows)

    def png_rgb(self, path):
        size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True,
                              check=True).stdout.split()
        data = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
        return int(size[0]), int(size[1]), data

    def test_save_picture_writes_what_the_screen_shows(self):
        self.draw()
        path = os.path.join(self.term.workdir, "plot.png")
        self.term.choose("save picture")
        self.term.answer_file_dialog(path)
        harness.wait_until(lambda: written_png(path), harness.PATIENCE, "the picture file")
        self.term.activate()
        width, height, saved = self.png_rgb(path)
        # The window repaints where the dialog was: until then the screen is not the picture.
        try:
            harness.wait_until(lambda: self.captured() == (width, height, saved), harness.PATIENCE,
                               "the screen to show what was saved")
        except TimeoutError:
            pass
        w, h, shown = self.captured()
        self.assertEqual((width, height), (w, h), "the screen's own pixel size")
        self.assertTrue(saved == shown, "the saved pixels are the window's")
        green = sum(1 for i in range(0, len(saved), 3) if saved[i + 1] > 200 and saved[i] < 60)
        self.assertGreater(green, 500, "the graphics line is in it")

    def test_copy_picture_puts_the_same_image_on_the_clipboard(self):
        self.draw()
        self.term.choose("copy picture")
        path = os.path.join(self.term.workdir, "clip.png")

        def pasted():
            out = subprocess.run(["xclip", "-o", "-selection", "clipboard", "-t", "image/png"],
                                 env=self.term.desktop.env, capture_output=True)
            if out.returncode != 0 or not out.stdout.startswith(b"\x89PNG"):
                return None
            with open(path, "wb") as f:
                f.write(out.stdout)
            return True
        harness.wait_until(pasted, harness.PATIENCE, "a PNG on the clipboard")
        self.assertEqual(self.png_rgb(path)[2], self.captured()[2])

    def test_a_save_that_fails_says_why(self):
        self.draw()
        # Under a file, not a folder: no one may write there, root included.
        self.term.choose("save picture")
        self.term.answer_file_dialog("/etc/hostname/plot.png")
        text = self.term.read_message()
        self.assertIn("Could not save the picture:", text)
        self.assertIn("plot.png", text)
        self.assertIn("Not a directory", text)
        self.assertIn("picture text", self.term.screen_text(), "nothing lost")


def main():
    return harness.run_unittests("history and picture", extra=["vim", "identify", "convert"])


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
