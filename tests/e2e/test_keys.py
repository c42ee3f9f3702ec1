#!/usr/bin/env python3
"""Keys and the mouse end to end: the real Lumenwick in Xvfb under openbox, typed at
with xdotool, connected through the CONNECT prompt to a pseudo-terminal whose master
side reads what reaches the line.

Keys that act on release (the function keys) are held with keydown/keyup: "xdotool key
shift+F5" lets go of shift before F5, and the release would then be a plain F5.
"""

import os
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import Device, Lumenwick  # noqa: E402

ESC = b"\x1b"
QUIET = 0.4  # seconds of silence on the line that end one key's bytes

desktop = None


def setUpModule():
    global desktop
    desktop = harness.module_desktop()


tearDownModule = harness.stop_module_desktop


class KeysToTheLine(unittest.TestCase):
    """One terminal, connected for the whole class; each test reads only its own bytes."""

    @classmethod
    def setUpClass(cls):
        cls.term = Lumenwick(desktop)
        cls.device = Device()
        cls.term.connect(cls.device.path + ":115200")
        cls.term.wait_title("%s:115200   %s" % (cls.device.path, harness.OFFLINE_CAPTION))

    @classmethod
    def tearDownClass(cls):
        try:
            rc = cls.term.exit()
            assert rc == 0, "exit status %r" % rc
        finally:
            cls.term.kill()
            cls.device.close()

    def setUp(self):
        if self.term.active_window() != self.term.window:
            self.term.activate()
        self.device.read(quiet=0.1)  # whatever an earlier test left on the line

    def assertSent(self, expected, msg=None):
        """The bytes that reach the line are `expected`: as many as that are waited for,
        then the line must stay quiet for QUIET seconds (b"": only the quiet)."""
        self.assertEqual(self.device.read(quiet=QUIET, at_least=len(expected)), expected, msg)

    def xdo(self, *args):
        if self.term.active_window() != self.term.window:
            self.term.activate()
        desktop.xdotool(*args)

    def test_pressed_keys(self):
        cases = [
            ("a", b"a"),
            ("shift+a", b"A"),
            ("7", b"7"),
            ("exclam", b"!"),
            ("underscore", b"_"),
            ("Return", b"\r"),
            ("KP_Enter", b"\r"),
            ("BackSpace", b"\x08"),
            ("Escape", ESC),
            ("Tab", b"\t"),
            ("Delete", b"\x7f"),
            ("Up", ESC + b"[A"),
            ("shift+Up", ESC + b"[A"),
            ("Down", ESC + b"[B"),
            ("Left", ESC + b"[D"),
            ("Right", ESC + b"[C"),
            ("Home", ESC + b"[1~"),
            ("End", ESC + b"[4~"),
            ("Prior", ESC + b"[5~"),
            ("Next", ESC + b"[6~"),
            ("Insert", ESC + b"[2~"),
            ("alt+Return", b"\r\n"),
            ("ctrl+Return", b"\n"),
            ("alt+0", b"\x00"),
            ("ctrl+c", b"\x03"),
            ("alt+q", b""),
        ]
        for name, expected in cases:
            with self.subTest(key=name):
                self.term.key(name)
                self.assertSent(expected)

    def test_typed_text(self):
        self.term.type("Hello, world 42")
        self.assertSent(b"Hello, world 42")

    def test_function_keys_on_release(self):
        cases = [
            ([], "F5", ESC + b"[15~"),
            ([], "F1", ESC + b"[11~"),
            ([], "F10", ESC + b"[21~"),
            ([], "F12", ESC + b"[24~"),
            (["Shift_L"], "F5", ESC + b"[28~"),
            (["Shift_L"], "F10", ESC + b"[34~"),
            (["Shift_L"], "F1", b""),
            (["Control_L"], "F5", b""),
        ]
        for held, key, expected in cases:
            with self.subTest(key="+".join(held + [key])):
                for m in held:
                    self.xdo("keydown", m)
                try:
                    self.xdo("keydown", key)
                    self.assertSent(b"", "nothing while the key is down")
                    self.xdo("keyup", key)
                    self.assertSent(expected)
                finally:
                    for m in held:
                        self.xdo("keyup", m)
        # F10 opened nothing: the keys still reach the line.
        self.term.key("x")
        self.assertSent(b"x")

    def test_hotkey_chord_released_modifier_first(self):
        """Ctrl+Space as a quick chord is typed: Ctrl let go before Space. It disconnects,
        and the same chord connects again to the remembered port."""
        connected = "%s:115200   %s" % (self.device.path, harness.OFFLINE_CAPTION)
        for expected in (harness.OFFLINE_CAPTION, connected):
            self.xdo("keydown", "Control_L", "keydown", "space", "keyup", "Control_L", "keyup", "space")
            self.term.wait_title(expected)
        self.assertSent(b"", "the chord is no key for the line")

    def test_wheel_and_clicks(self):
        desktop.move_pointer(*self.term.cell_point(40, 12))
        self.xdo("click", "4")
        self.assertSent(ESC + b"[A")
        self.xdo("click", "5")
        self.assertSent(ESC + b"[B")
        self.xdo("keydown", "Shift_L", "click", "4", "keyup", "Shift_L")
        self.assertSent(ESC + b"[D")

        # The device asks for reports, SGR encoded.
        self.device.send(ESC + b"[?1000h" + ESC + b"[?1006h")
        self.device.sync()  # the pump has taken it in
        desktop.click(*self.term.cell_point(10, 5))
        self.assertSent(ESC + b"[<0;10;5M" + ESC + b"[<0;10;5m")
        desktop.move_pointer(*self.term.cell_point(80, 24))
        self.xdo("keydown", "Control_L", "click", "1", "keyup", "Control_L")
        self.assertSent(ESC + b"[<16;80;24M" + ESC + b"[<16;80;24m")
        self.device.send(ESC + b"[?1000l" + ESC + b"[?1006l")
        self.device.sync()
        desktop.click(*self.term.cell_point(10, 5))
        self.assertSent(b"")

    def test_caps_lock_pressed_while_another_program_has_the_keyboard(self):
        # The cursor marker is lime while typed letters come out as capitals. Caps Lock is
        # the keyboard's, not the window's: pressed while another program has the focus,
        # it still turns the marker lime, and back to red.
        self.device.send(ESC + b"[H")
        left, top, width, height = self.term.cell_rect(1, 1)

        def marker_shows(colour):
            # The marker blinks: look at the cell until it shows, over several blinks.
            try:
                return harness.wait_until(
                    lambda: desktop.pixels(left, top, width, height).count(0, 0, width, height, colour)
                    > width * height // 2, harness.PATIENCE, "the marker's colour", interval=0.1)
            except TimeoutError:
                return False

        def lime(p):
            return p[1] > 200 and p[0] < 60 and p[2] < 60

        def red(p):
            return p[0] > 200 and p[1] < 60 and p[2] < 60

        self.assertTrue(marker_shows(red), "the marker is red to begin with")
        other = subprocess.Popen(["xterm", "-geometry", "40x10+0+0"], env=desktop.env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            harness.wait_until(lambda: self.term.active_window() not in (None, self.term.window), 10,
                               "another program to take the keyboard")
            desktop.xdotool("key", "Caps_Lock")
            caps_on = marker_shows(lime)
            desktop.xdotool("key", "Caps_Lock")
            caps_off = marker_shows(red)
        finally:
            other.terminate()
            other.wait(5)
        self.assertTrue(caps_on, "Caps Lock pressed elsewhere turns the marker lime")
        self.assertTrue(caps_off, "and pressed again, red")


def main():
    return harness.run_unittests("key")


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
