#!/usr/bin/env python3
"""The terminal's prompts and boxes beside portwatch.

portwatch stays on top of every window and comes up centred, where the terminal's
CONNECT prompt and its message boxes also come up. They must open above it, or the
user could neither read nor answer them without moving portwatch first.
"""

import os
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import Lumenwick  # noqa: E402

desktop = None


def setUpModule():
    global desktop
    desktop = harness.module_desktop()


tearDownModule = harness.stop_module_desktop


def portwatch_binary():
    return os.path.join(os.path.dirname(os.path.dirname(harness.lumenwick_binary())), "portwatch", "portwatch")


def stacking():
    """Window ids from the bottom of the stack to its top, as the window manager keeps them."""
    out = desktop.run("xprop", "-root", "_NET_CLIENT_LIST_STACKING").split("#")[-1]
    return [int(w, 16) for w in out.replace(",", " ").split()]


class BoxesAbovePortwatch(unittest.TestCase):
    def setUp(self):
        self.portwatch = subprocess.Popen([portwatch_binary()], env=desktop.env, stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL)
        self.watch = harness.wait_until(
            lambda: (desktop.xdotool("search", "--onlyvisible", "--name", "^devices :$").split() or [None])[0],
            15, "the portwatch window")
        self.watch = int(self.watch)
        self.term = Lumenwick(desktop)

    def tearDown(self):
        self.term.kill()
        self.portwatch.terminate()
        self.portwatch.wait(10)

    def assertAbovePortwatch(self, window, what):
        order = harness.wait_until(lambda: (lambda o: o if window in o else None)(stacking()), harness.PATIENCE,
                                   "%s in the window manager's stack" % what)
        self.assertIn(self.watch, order)
        self.assertGreater(order.index(window), order.index(self.watch), "%s is under portwatch" % what)

    def test_the_connect_prompt_and_its_box_open_above_portwatch(self):
        # portwatch covers the middle of the terminal: the menu is opened near a corner.
        self.term.choose("CONNECT", at=(5, 3))
        prompt = self.term.wait_window("^CONNECT$")
        self.assertAbovePortwatch(prompt, "the CONNECT prompt")
        self.term.activate(prompt)
        self.term.key("ctrl+a", window=prompt)
        self.term.type("/nonexistent/port:9600", window=prompt)
        self.term.key("Return", window=prompt)
        self.term.wait_gone(prompt)
        box = self.term.message_box()
        self.assertAbovePortwatch(box, "the message box")
        self.assertIn("Failed to open /nonexistent/port", self.term.read_message())


def main():
    if not os.access(portwatch_binary(), os.X_OK):
        print("SKIPPED: no portwatch binary at " + portwatch_binary(), flush=True)
        return 0
    return harness.run_unittests("stay-on-top")


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
