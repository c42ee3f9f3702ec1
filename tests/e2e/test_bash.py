#!/usr/bin/env python3
"""bash on the board: its line editor, as every current Linux board image has it, drawn by
the real Lumenwick and compared with the same keys in tmux, the reference terminal.

bash asks for bracketed paste (ESC[?2004h before each prompt, ESC[?2004l after each
Enter) whatever TERM says. Lumenwick accepts and ignores that request; were it shown as
text, readline's idea of the cursor would be 7 columns off, and a command line edited or
wrapped would be drawn in the wrong place.

The same command line is typed, edited across its wrap and entered in both terminals;
the 24 rows that each shows must be the same.
"""

import os
import subprocess
import sys
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

check = harness.check

BASH = ["bash", "--norc", "--noprofile", "-i"]
# A plain prompt; no history file; nothing from the user's set-up.
BASH_ENV = {"PS1": "board$ ", "HISTFILE": "/dev/null", "INPUTRC": "/dev/null"}
LONG = "echo " + " ".join("word%02d" % n for n in range(1, 19))  # 112 columns with the prompt: it wraps

# Each step: (what it does, xdotool keys for Lumenwick, tmux send-keys arguments).
STEPS = [
    ("type a command line that wraps", ("type", LONG), ["-l", LONG]),
    ("move back across the wrap", ("key",) + ("Left",) * 40, ["Left"] * 40),
    ("insert text in the middle", ("type", "INSERTED"), ["-l", "INSERTED"]),
    ("delete a few characters", ("key",) + ("BackSpace",) * 3, ["BSpace"] * 3),
    ("to the start of the line and back to the end", ("key", "ctrl+a", "ctrl+e"), ["C-a", "C-e"]),
    ("run it", ("key", "Return"), ["Enter"]),
    ("a short command after it", ("type", "echo done"), ["-l", "echo done"]),
    ("run that", ("key", "Return"), ["Enter"]),
]


def rows(text):
    lines = [line.rstrip() for line in text.split("\n")]
    lines += [""] * (24 - len(lines))
    return lines[:24]


def diff(want, got):
    return "; ".join("row %d: want %r, got %r" % (i, w, g) for i, (w, g) in enumerate(zip(want, got), 1) if w != g)


class Reference:
    """bash in tmux, 80 x 24: what the same keys leave on a terminal everyone trusts."""

    def __init__(self, workdir):
        self.socket = os.path.join(workdir, "tmux.sock")
        env = " ".join("%s='%s'" % kv for kv in BASH_ENV.items())
        self.tmux("-f", "/dev/null", "new-session", "-d", "-x", "80", "-y", "24", "-s", "ref",
                  "env -i PATH=/usr/bin:/bin HOME=%s TERM=screen LANG=C LC_ALL=C %s %s" % (workdir, env, " ".join(BASH)))
        self.tmux("set-option", "-t", "ref", "status", "off")

    def tmux(self, *args):
        return subprocess.run(["tmux", "-S", self.socket] + list(args), capture_output=True, text=True,
                              timeout=10, check=True).stdout

    def keys(self, *args):
        self.tmux("send-keys", "-t", "ref", *args)

    def screen(self):
        return self.tmux("capture-pane", "-p", "-t", "ref")

    def wait_for(self, needle, timeout=harness.PATIENCE):
        return harness.wait_until(lambda: needle in self.screen(), timeout, "%r in tmux" % needle)

    def stop(self):
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], capture_output=True, timeout=10)


def main():
    missing = harness.requirements(extra=["bash", "tmux", "tic"])
    if missing:
        print("SKIPPED: the bash end-to-end test needs " + ", ".join(missing), flush=True)
        return 0
    desktop = harness.Desktop()
    device = harness.Device()
    term = board = reference = None
    try:
        term = harness.Lumenwick(desktop)
        term.connect(device.path + ":115200")
        term.wait_title("%s:115200   %s" % (device.path, harness.OFFLINE_CAPTION))
        board = harness.BoardProgram(device, BASH, desktop.workdir, env=BASH_ENV)
        reference = Reference(desktop.workdir)
        term.wait_screen_text("board$", timeout=10)
        reference.wait_for("board$")

        for what, lumenwick_keys, tmux_keys in STEPS:
            action, *keys = lumenwick_keys
            if action == "type":
                term.type(keys[0])
            else:
                term.key(*keys)
            reference.keys(*tmux_keys)
            # Both draw what their bash sent: compare once tmux's screen has stopped changing
            # from one reading of Lumenwick's to the next, and Lumenwick's is the same.
            seen = {"want": rows(reference.screen()), "got": None}

            def same_and_settled():
                seen["got"] = rows(term.screen_text())
                want, seen["want"] = seen["want"], rows(reference.screen())
                return want == seen["want"] == seen["got"]
            try:
                harness.wait_until(same_and_settled, 2 * harness.PATIENCE, "the same screen as tmux", interval=0.1)
            except TimeoutError:
                pass
            want, got = seen["want"], seen["got"]
            same = got == want
            detail = "" if same else diff(want, got) + "; bash sent %r" % bytes(board.from_program[-300:])
            if not check("%s: the screen is the one tmux shows" % what, same, detail):
                break

        shown = rows(term.screen_text())
        check("no bracketed-paste request is shown as text", not any("2004" in row for row in shown),
              repr([row for row in shown if "2004" in row]))
        rc = term.exit()
        check('"exit" ends Lumenwick with status 0', rc == 0, "status %r" % rc)
    except Exception:
        traceback.print_exc()
        check("the scenario ran to its end", False)
    finally:
        if reference:
            reference.stop()
        if board:
            board.stop()
        if term:
            term.kill()
        device.close()
        desktop.stop()
    return harness.summary()


if __name__ == "__main__":
    sys.exit(main())
