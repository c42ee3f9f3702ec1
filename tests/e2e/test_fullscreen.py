#!/usr/bin/env python3
"""A real full-screen program on the device side: less, with TERM=lumenwick from our
terminfo source, drawn by the real Lumenwick in Xvfb and paged with keys typed there.

The wire: Lumenwick opens the slave of one pseudo-terminal (the harness's Device); less
runs at the far end of the line as the harness's BoardProgram.

What the user sees (the copy view's text, through the X clipboard) must be what less
meant to draw: the file's lines in order, 23 to a page, and its prompt on row 24; and,
once it quits, the screen it was started from, which it drew over on the alternate screen.
"""

import os
import sys
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

LINES = 100
PAGE = 23
# The prompt names the lines on the screen, so each page can be told from the others.
PROMPT = "lines %lt-%lb/%L"

check = harness.check


def artifact(name):
    """Where screenshots are kept for a person to look at."""
    build = os.environ.get("BUILD_DIR") or os.path.dirname(os.path.dirname(harness.lumenwick_binary()))
    folder = os.environ.get("E2E_ARTIFACTS") or os.path.join(build, "e2e-artifacts")
    os.makedirs(folder, exist_ok=True)
    return os.path.join(folder, name)


def sample_lines():
    """Numbered lines of varied length; two fill all 80 columns (the pending wrap must not
    push the next line down) and one has tabs (less expands them to the stops of 8)."""
    words = "the quick brown fox jumps over the lazy dog while seven wizards hex".split()
    lines = []
    for n in range(1, LINES + 1):
        if n in (10, 31):
            text = ("%03d " % n + "=" * 80)[:80]
        elif n == 5:
            text = "005\tone\ttwo\tthree"
        else:
            text = "%03d %s" % (n, " ".join(words[: 1 + (n * 7) % len(words)]))
        lines.append(text)
    return lines


def expected_screen(lines, top):
    """The 24 rows less draws with line `top` at the top, as the copy view gives them."""
    rows = [line.expandtabs(8).rstrip() for line in lines[top - 1: top - 1 + PAGE]]
    rows += [""] * (PAGE - len(rows))
    bottom = min(top + PAGE - 1, len(lines))
    rows.append("lines %d-%d/%d" % (top, bottom, len(lines)))
    return rows


def screen_rows(text):
    rows = text.split("\n")
    return rows + [""] * (24 - len(rows))


def diff(want, got):
    out = []
    for i, (w, g) in enumerate(zip(want, got), 1):
        if w != g:
            out.append("row %d: want %r, got %r" % (i, w, g))
    return "; ".join(out[:6])


def page(term, less, lines, top, what):
    """Waits for the page whose prompt names `top` and compares every row."""
    want = expected_screen(lines, top)
    try:
        got = screen_rows(term.wait_screen_text(want[-1]))
    except TimeoutError as e:
        check(what, False, "%s; less sent %r" % (e, bytes(less.from_program[-600:])))
        return False
    return check(what, got[:24] == want and len(got) == 24, diff(want, got))


def main():
    missing = harness.requirements(extra=["less", "tic"])
    if missing:
        print("SKIPPED: the full-screen end-to-end test needs " + ", ".join(missing), flush=True)
        return 0
    desktop = harness.Desktop()
    device = harness.Device()
    term = less = None
    try:
        lines = sample_lines()
        path = os.path.join(desktop.workdir, "sample.txt")
        with open(path, "w") as f:
            f.write("\n".join(lines) + "\n")

        term = harness.Lumenwick(desktop)
        term.connect(device.path + ":115200")
        term.wait_title("%s:115200   %s" % (device.path, harness.OFFLINE_CAPTION))
        # What the board showed before less: it comes back when less has ended.
        device.send(b"board$ less sample.txt\r\n")
        term.wait_screen_text("board$ less sample.txt")
        # The program starts once the line is open: opening flushes what waits on it.
        less = harness.BoardProgram(device, ["less", "-P" + "s" + PROMPT, path], desktop.workdir,
                                    env={"LESSHISTFILE": "-"})

        page(term, less, lines, 1, "less draws the first page and its prompt")
        term.screenshot(artifact("fullscreen-less.png"))
        term.key("Down")
        page(term, less, lines, 2, "Down scrolls one line forward")
        term.key("Up")
        page(term, less, lines, 1, "Up scrolls one line back")
        term.key("space")
        page(term, less, lines, 24, "space shows the next page")
        term.key("Next")
        page(term, less, lines, 47, "Page Down shows the page after")
        term.key("Prior")
        page(term, less, lines, 24, "Page Up goes a page back")
        term.type("G")
        page(term, less, lines, LINES - PAGE + 1, "G goes to the end")
        term.type("g")
        page(term, less, lines, 1, "g goes back to the start")

        term.type("q")
        rc = less.wait(8)
        check("q ends less with status 0", rc == 0, "status %r" % rc)
        # less leaves the alternate screen: the main screen shows again as it was.
        want = ["board$ less sample.txt"] + [""] * 23
        # less has ended, but the terminal may not have drawn its last bytes yet.
        try:
            got = harness.wait_until(lambda: (lambda g: g if g[:24] == want else None)(screen_rows(term.screen_text())),
                                     harness.PATIENCE, "the screen from before less")
        except TimeoutError:
            got = screen_rows(term.screen_text())
        check("the screen from before less comes back", got[:24] == want, diff(want, got))

        rc = term.exit()
        check('"exit" ends Lumenwick with status 0', rc == 0, "status %r" % rc)
    except Exception:
        traceback.print_exc()
        check("the scenario ran to its end", False)
    finally:
        if less:
            less.stop()
        if term:
            term.kill()
        device.close()
        desktop.stop()
    return harness.summary()


if __name__ == "__main__":
    sys.exit(main())
