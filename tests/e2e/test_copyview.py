#!/usr/bin/env python3
"""The copy view's closing rule as a keyboard user meets it.

"select/copy text" chosen in the context menu with Return: the Return comes up after
the view has opened, and that release must not close it. Return or Escape pressed
while the view is open closes it. The view is seen on the screen: a silver area over
the black character screen.
"""

import os
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import wait_until  # noqa: E402


def setUpModule():
    harness.module_desktop()


def tearDownModule():
    harness.stop_module_desktop()


def is_silver(p):
    return all(180 <= c <= 200 for c in p)


class CopyViewKeys(harness.TerminalCase):
    def view_shown(self):
        left, top, width, height = self.term.screen_area()
        shot = self.term.screenshot()
        return shot.count(left, top, width, height, is_silver) > width * height // 2

    def open_from_the_menu_with_return(self):
        entries = self.term.menu_entries()
        before = set(self.term.windows())
        self.term.activate()
        self.term.click(40, 12, button=3)
        menu = wait_until(lambda: [w for w in self.term.windows() if w not in before], harness.PATIENCE,
                          "the context menu")[0]
        self.term.desktop.xdotool("key", "--delay", "60",
                                  *["Down"] * (entries.index("select/copy text") + 1))
        self.term.desktop.xdotool("key", "Return")
        self.term.wait_gone(menu)

    def test_return_that_chose_the_entry_leaves_the_view_open(self):
        for closing_key in ("Return", "Escape"):
            self.open_from_the_menu_with_return()
            wait_until(self.view_shown, harness.PATIENCE, "the copy view to open and stay open")
            time.sleep(0.5)  # nothing is to happen: time for the Return's release to close it wrongly
            self.assertTrue(self.view_shown(), "the Return that chose the entry closed the view")
            self.term.key(closing_key)
            wait_until(lambda: not self.view_shown(), harness.PATIENCE, "the view to close on " + closing_key)


def main():
    return harness.run_unittests("copy view")


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
