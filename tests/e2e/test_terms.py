#!/usr/bin/env python3
"""Real programs of a Linux board under the TERM values boards really use, drawn by the
real Lumenwick and, from the very same bytes, by tmux.

A serial getty sets TERM=vt220; small systems say vt100 or linux; many people set xterm
or xterm-256color; ours is lumenwick. For each TERM, bash, vim, less, dialog, nano and mc
run on the board's side of the line, each through a short session typed into Lumenwick
with xdotool. After each step, once the program has been quiet for 300 ms, the 24 rows
and the cursor of both terminals are compared (termcompare.py tells how each is read).

tmux sees only the program's output, never a key: a key Lumenwick sends wrongly would
leave both screens alike. So each step also states what its keys must have brought
about (dialog's help line naming the item moved to, vim's cursor and ruler, less's
prompt ...) and checks that on tmux's screen.

The environment is fixed and is what a small board has: LANG=C. Lumenwick is an 8-bit
terminal that shows bytes past ASCII from code page 437 and decodes no UTF-8, so under a
UTF-8 locale ncurses and S-Lang would draw their boxes in UTF-8 whatever TERM says, and
the boxes would be wrong for a reason that has nothing to do with TERM. In the C locale
they draw them with the terminal's line-drawing set as terminfo describes it (DEC special
graphics for vt100, vt220, linux and xterm; ASCII for lumenwick, which has no acsc).
NCURSES_NO_UTF8_ACS=1 keeps ncurses on that set should a program still pick UTF-8.
Then the same programs run again under LANG=C.UTF-8 for the TERMs a Linux board with a
UTF-8 locale uses (vt220, linux, xterm-256color), with Lumenwick's "UTF-8" entry chosen
for the port and tmux decoding UTF-8 too: ncurses then draws its boxes in Unicode line
drawing (or still the DEC set, as terminfo and ncurses decide), and a sixth program
prints text of every width (accents, marks, East Asian characters and emoji, some
falling on the last column).
HOME is a fresh folder per session holding only the files made here; vim reads a
tiny vimrc, mc a fixed ini and runs without a subshell, dialog a fixed DIALOGRC.

At the end a table shows, per TERM and program, "same" or how many screens differed;
any cell other than "same" fails the test. Then come the sequences the programs sent,
counted per TERM, and those Lumenwick showed as text (from its own diagnostics).
"""

import os
import re
import subprocess
import sys
import time
import traceback
from collections import Counter

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import termcompare  # noqa: E402

check = harness.check

TERMS = ["vt220", "vt100", "linux", "xterm-256color", "lumenwick"]
UTF8_TERMS = ["vt220", "linux", "xterm-256color"]
# For a developer chasing one cell: e.g. TERMS_ONLY=vt100 PROGRAMS_ONLY=vim,mc (both are lists).
if os.environ.get("TERMS_ONLY"):
    TERMS = [t for t in TERMS if t in os.environ["TERMS_ONLY"].split(",")]
    UTF8_TERMS = [t for t in UTF8_TERMS if t in os.environ["TERMS_ONLY"].split(",")]
if os.environ.get("LOCALES_ONLY") == "C":
    UTF8_TERMS = []
elif os.environ.get("LOCALES_ONLY") == "C.UTF-8":
    TERMS = []
# Each run: its label in the table, the locale, the TERM.
RUNS = [(t, "C", t) for t in TERMS] + [(t + " UTF-8", "C.UTF-8", t) for t in UTF8_TERMS]
# The timeouts bound waits that end as soon as their condition holds; they are long for a
# machine busy with other work.
QUIET = 0.3          # the program is done with a step once it has been silent this long
KEY_TIMEOUT = 5.0    # how long a step's keys may take to show their effect, once typed
START_TIMEOUT = 10.0  # a program's first screen
AGREE_TIMEOUT = 5.0  # after a first difference, how long to wait for the screens to agree

NOTES = ["line %03d %s" % (n, " ".join(["alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf",
                                         "hotel"][: 1 + n % 8])) for n in range(1, 101)]


def artifact(name):
    """Where screenshots and screen dumps are kept for a person to look at."""
    build = os.environ.get("BUILD_DIR") or os.path.dirname(os.path.dirname(harness.lumenwick_binary()))
    folder = os.environ.get("E2E_ARTIFACTS") or os.path.join(build, "e2e-artifacts")
    os.makedirs(folder, exist_ok=True)
    return os.path.join(folder, name)


class View:
    """tmux's screen after a step, for the step's own check."""

    def __init__(self, rows, cursor, exited):
        self.rows, self.cursor, self.exited = rows, cursor, exited
        self.text = "\n".join(rows)

    def flat(self):
        """The rows end to end, each 80 wide: a wrapped line reads as one."""
        return "".join(r.ljust(80) for r in self.rows)

    def last(self):
        """The bottom row."""
        return self.rows[23]


class Step:
    def __init__(self, what, keys, shows, expect, timeout=KEY_TIMEOUT):
        """`keys`: a list of ("key", xdotool names...) and ("type", text); `shows`: what
        must be visible afterwards, in words; `expect(view)`: that, checked on tmux."""
        self.what, self.keys, self.shows, self.expect, self.timeout = what, keys, shows, expect, timeout


def keys(*names):
    return ("key",) + names


def typed(text):
    return ("type", text)


# --- the programs ---------------------------------------------------------------------

def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def prepare_notes(home):
    write(os.path.join(home, "notes.txt"), "\n".join(NOTES) + "\n")


LONG = "echo " + " ".join("word%02d" % n for n in range(1, 19))  # wraps after the prompt
INSERT_AT = len(LONG) - 40
EDITED = LONG[:INSERT_AT] + "INSERTED" + LONG[INSERT_AT:]
EDITED_LESS3 = LONG[:INSERT_AT] + "INSER" + LONG[INSERT_AT:]


def bash_session(home, term):
    env = {"PS1": "board$ ", "HISTFILE": "/dev/null", "INPUTRC": "/dev/null"}
    steps = [
        Step("the prompt", [], "the prompt on row 1", lambda v: v.rows[0] == "board$", START_TIMEOUT),
        Step("type a command line that wraps", [typed(LONG)], "the whole line over two rows",
             lambda v: ("board$ " + LONG) in v.flat()),
        Step("Left 40 times across the wrap, then type", [keys(*["Left"] * 40), typed("INSERTED")],
             "INSERTED 40 characters before the end", lambda v: ("board$ " + EDITED) in v.flat()),
        Step("BackSpace 3 times, ctrl+a, ctrl+e", [keys("BackSpace", "BackSpace", "BackSpace", "ctrl+a", "ctrl+e")],
             "INSER left and the cursor after the last word",
             lambda v: ("board$ " + EDITED_LESS3) in v.flat()
             and v.cursor == (2, len("board$ " + EDITED_LESS3) - 80 + 1)),
        Step("Return runs it", [keys("Return")], "the words printed, then a new prompt",
             lambda v: EDITED_LESS3[5:] in v.flat() and v.flat().rstrip().endswith("board$")),
    ]
    return ["bash", "--norc", "--noprofile", "-i"], env, steps


VIMRC = """set nocompatible
set noswapfile
set viminfo=
set shortmess+=I
set ttimeout ttimeoutlen=50
set noruler noshowcmd laststatus=1
"""


def vim_session(home, term):
    prepare_notes(home)
    write(os.path.join(home, "vimrc"), VIMRC)
    steps = [
        Step("open the file", [], "its first line on row 1 and its name on row 24",
             lambda v: v.rows[0] == NOTES[0] and '"notes.txt"' in v.last(), START_TIMEOUT),
        Step("Down 5 times, Right 3 times", [keys(*["Down"] * 5 + ["Right"] * 3)], "the cursor on row 6, column 4",
             lambda v: v.cursor == (6, 4)),
        Step("insert text", [typed("iNEW TEXT "), keys("Escape")], "NEW TEXT inside line 6, insert mode left",
             lambda v: v.rows[5] == NOTES[5][:3] + "NEW TEXT " + NOTES[5][3:] and "INSERT" not in v.last()),
        Step(":set ruler", [typed(":set ruler"), keys("Return")], "the ruler at line 6, column 12",
             lambda v: re.search(r"\b6,12\b", v.last()) is not None),
        Step("ctrl+f scrolls a page", [keys("ctrl+f")], "line 22 on row 1, the ruler on line 22",
             lambda v: v.rows[0] == NOTES[21] and re.search(r"\b22,\d+", v.last()) is not None),
        Step(":q! quits", [typed(":q!"), keys("Return")], "vim has ended", lambda v: v.exited),
    ]
    return ["vim", "-u", os.path.join(home, "vimrc"), "-i", "NONE", "notes.txt"], {}, steps


def less_session(home, term):
    prepare_notes(home)

    def prompt(top, bottom):
        return lambda v: v.last() == "lines %d-%d/100" % (top, bottom)
    steps = [
        Step("open the file", [], "lines 1-23", prompt(1, 23), START_TIMEOUT),
        Step("space pages forward", [keys("space")], "lines 24-46", prompt(24, 46)),
        Step("Down twice", [keys("Down", "Down")], "lines 26-48", prompt(26, 48)),
        Step("b pages back", [typed("b")], "lines 3-25", prompt(3, 25)),
        Step("search for line 050", [typed("/line 050"), keys("Return")], "lines 50-72", prompt(50, 72)),
        Step("Up once", [keys("Up")], "lines 49-71", prompt(49, 71)),
        Step("q quits", [typed("q")], "less has ended", lambda v: v.exited),
    ]
    return ["less", "-Pslines %lt-%lb/%L", "notes.txt"], {"LESSHISTFILE": "-", "LESS": ""}, steps


DIALOG_SCRIPT = """
dialog --item-help --menu "Pick a board" 12 50 4 \\
  uno "Arduino Uno" "help: an AVR board" pico "Raspberry Pi Pico" "help: an RP2040 board" \\
  esp "ESP32 DevKit" "help: an Xtensa board" nucleo "Nucleo F401" "help: an STM32 board" 2>menu.out
m=$?
dialog --item-help --checklist "Options" 12 50 4 \\
  log "Log to file" off "help: keep a log" echo "Local echo" off "help: echo typed keys" \\
  crlf "CR LF endings" off "help: send CR LF" bell "Bell" on "help: ring on BEL" 2>check.out
c=$?
dialog --yesno "Flash the board now?" 7 40
y=$?
printf 'menu %s %s\\nchecklist %s %s\\nyesno %s\\n' "$m" "$(cat menu.out)" "$c" "$(cat check.out)" "$y"
"""


def dialog_session(home, term):
    write(os.path.join(home, "boards.sh"), DIALOG_SCRIPT)
    rc = os.path.join(home, "dialogrc")
    done = subprocess.run(["dialog", "--create-rc", rc], capture_output=True, env={"HOME": home, "PATH": os.environ["PATH"]})
    if done.returncode != 0 or not os.path.isfile(rc):
        raise RuntimeError("dialog --create-rc failed: %r" % done.stderr)
    steps = [
        Step("a menu box", [], "the first item's help", lambda v: "help: an AVR board" in v.text, START_TIMEOUT),
        Step("Down twice", [keys("Down", "Down")], "the third item's help", lambda v: "help: an Xtensa board" in v.text),
        Step("Return chooses it; a checklist", [keys("Return")], "the checklist and its first item's help",
             lambda v: "Log to file" in v.text and "help: keep a log" in v.text),
        Step("Down, space, Down, space", [keys("Down", "space", "Down", "space")],
             "echo and crlf ticked, crlf's help",
             lambda v: re.search(r"\[\*\] +echo", v.text) and re.search(r"\[\*\] +crlf", v.text)
             and "help: send CR LF" in v.text),
        Step("Return; a yes/no box", [keys("Return")], "the question", lambda v: "Flash the board now?" in v.text),
        Step("Right, Return answers No", [keys("Right", "Return")], "what was chosen, and the script has ended",
             lambda v: v.exited and "menu 0 esp" in v.text and "checklist 0 echo crlf bell" in v.text
             and "yesno 1" in v.text),
    ]
    return ["sh", "boards.sh"], {"DIALOGRC": rc}, steps


def nano_session(home, term):
    prepare_notes(home)
    steps = [
        Step("open the file", [], "the title bar and the first lines",
             lambda v: "GNU nano" in v.rows[0] and NOTES[0] in v.text and "Read 100 lines" in v.text, START_TIMEOUT),
        Step("Down 3 times, Right 5 times", [keys(*["Down"] * 3 + ["Right"] * 5)], "line 4, column 6 in the status",
             lambda v: re.search(r"line +4/101.*col +6/", v.text) is not None),
        Step("type text", [typed("HELLO ")], "HELLO in line 4 and the buffer modified",
             lambda v: (NOTES[3][:5] + "HELLO " + NOTES[3][5:]) in v.text and "Modified" in v.rows[0]),
        Step("ctrl+g shows the help", [keys("ctrl+g")], "the help text", lambda v: "Main nano help text" in v.text),
        Step("ctrl+x leaves the help", [keys("ctrl+x")], "the edited text again",
             lambda v: "HELLO" in v.text and "Main nano help text" not in v.text),
        Step("ctrl+x asks to save", [keys("ctrl+x")], "the question", lambda v: "Save modified buffer?" in v.text),
        Step("n leaves without saving", [typed("n")], "nano has ended", lambda v: v.exited),
    ]
    return ["nano", "--ignorercfiles", "--constantshow", "notes.txt"], {}, steps


MC_INI = """[Midnight-Commander]
auto_save_setup=false
confirm_exit=false
use_internal_view=true
use_internal_edit=true
skin=default
xtree_mode=false
drop_menus=true

[Layout]
message_visible=false
keybar_visible=true
menubar_visible=true
command_prompt=true
xterm_title=false

[Panels]
show_mini_info=true
"""


def mc_session(home, term):
    write(os.path.join(home, ".config", "mc", "ini"), MC_INI)
    when = time.mktime((2024, 1, 2, 3, 4, 5, 0, 0, -1))
    for side, names in (("left", ["alpha.txt", "bravo.txt", "charlie.txt", "delta.txt"]),
                        ("right", ["one.c", "three.c", "two.c"])):
        for name in names:
            path = os.path.join(home, side, name)
            write(path, name * 3 + "\n")
            os.utime(path, (when, when))
        os.utime(os.path.join(home, side), (when, when))
    # vt100's entry names two keypad keys of the VT100 (ESC O w, ESC O x) as F9 and F10,
    # which no terminal's F9 and F10 send; there mc's own stand-ins for them are typed,
    # Escape and a digit.
    f9, f10 = (keys("Escape", "9"), keys("Escape", "0")) if term == "vt100" else (keys("F9"), keys("F10"))
    # Each panel's mini status names the file under its bar: a name seen twice is selected.
    steps = [
        Step("both panels", [], "the files of both panels",
             lambda v: "alpha.txt" in v.text and "one.c" in v.text and "Left" in v.rows[0], START_TIMEOUT),
        Step("Down twice", [keys("Down", "Down")], "bravo.txt under the bar",
             lambda v: v.text.count("bravo.txt") == 2),
        Step("Tab, Down", [keys("Tab", "Down")], "one.c under the bar of the other panel",
             lambda v: v.text.count("one.c") == 2 and v.text.count("bravo.txt") == 2),
        Step("F9 opens a menu", [f9], "a pulled-down menu", lambda v: "Listing format" in v.text),
        Step("Escape twice closes it", [keys("Escape", "Escape")], "the panels without the menu",
             lambda v: "Listing format" not in v.text and "alpha.txt" in v.text),
        Step("F10 quits", [f10], "mc has ended", lambda v: v.exited),
    ]
    env = {"SHELL": "/bin/sh", "XDG_CONFIG_HOME": os.path.join(home, ".config"),
           "XDG_DATA_HOME": os.path.join(home, ".local", "share"), "XDG_CACHE_HOME": os.path.join(home, ".cache")}
    return ["mc", "-u", "left", "right"], env, steps


# Text of every width: accents, a mark joined to its letter, East Asian characters and
# emoji (two cells), box drawing, and wide characters that meet the last column (one
# ends exactly there, one would straddle it and goes to the next row whole).
UTF8_TEXT = "\n".join([
    "23.5 \u00b0C \u25cf ok \u2014 na\u00efve \u65e5\u672c \u2192 e\u0301t\u00e9 \u00c5ngstr\u00f6m",
    "\u250c\u2500\u2500\u2510 \u2554\u2550\u2557 \u2588\u2593\u2592\u2591 \U0001f600 \u2713 \u00bd \u03c0\u00b2 \u20ac5",
    "\u65e5\u672c\u8a9e" * 13 + "\u65e5",
    "x" * 79 + "\u65e5\u672c",
    "\uac00\ub098\ub2e4 \u3042\u3044\u3046 \uff21\uff22 end",
]) + "\n"


def text_session(home, term):
    write(os.path.join(home, "sample.txt"), UTF8_TEXT)
    env = {"PS1": "board$ ", "HISTFILE": "/dev/null", "INPUTRC": "/dev/null"}
    steps = [
        Step("the prompt", [], "the prompt on row 1", lambda v: v.rows[0] == "board$", START_TIMEOUT),
        Step("cat the text", [typed("cat sample.txt"), keys("Return")], "the text, then a new prompt",
             lambda v: "na\u00efve \u65e5\u672c" in v.text and v.flat().rstrip().endswith("board$")),
    ]
    return ["bash", "--norc", "--noprofile", "-i"], env, steps


PROGRAMS = [("bash", bash_session), ("vim", vim_session), ("less", less_session), ("dialog", dialog_session),
            ("nano", nano_session), ("mc", mc_session)]
UTF8_PROGRAMS = PROGRAMS + [("text", text_session)]
if os.environ.get("PROGRAMS_ONLY"):
    PROGRAMS = [p for p in PROGRAMS if p[0] in os.environ["PROGRAMS_ONLY"].split(",")]
    UTF8_PROGRAMS = [p for p in UTF8_PROGRAMS if p[0] in os.environ["PROGRAMS_ONLY"].split(",")]


# --- one session ------------------------------------------------------------------------

def press(term, action):
    kind, *args = action
    if kind == "type":
        term.type(args[0])
    else:
        term.key(*args)


def reset_lumenwick(term, device):
    """Alt+R, and proof that it has been carried out: the cursor, moved away first, is
    back home. The line is emptied afterwards so that no answer reaches the next program."""
    device.take()
    device.send(b"\x1b[5;5H")
    term.activate()
    term.desktop.xdotool("keydown", "alt", "key", "r", "keyup", "alt")

    def home():
        device.send(b"\x1b[6n")
        answer = bytes(device.expect(termcompare.REPORT).group(0))
        device.take()
        return answer == b"\x1b[1;1R"
    harness.wait_until(home, harness.PATIENCE, "Alt+R to reset the terminal", interval=0.1)
    device.read(quiet=0.1, limit=1)
    device.take()


def settle(board, mirror, step, started):
    """Waits for the program to go quiet and both terminals to have handled its bytes,
    until the step's check holds on tmux or its time is up. Returns (tmux rows, tmux
    cursor, Lumenwick's cursor, check held)."""
    deadline = started + step.timeout
    while True:
        board.wait_quiet(QUIET, limit=max(QUIET, deadline - time.monotonic()) + 5)
        size = board.output_size()
        cursor = board.cursor()
        if not mirror.settled(board):
            raise RuntimeError("tmux did not take the title mark")
        rows, tmux_cursor = mirror.screen()
        if board.output_size() != size:
            continue
        held = bool(step.expect(View(rows, tmux_cursor, board.proc.poll() is not None)))
        if held or time.monotonic() >= deadline:
            return rows, tmux_cursor, cursor, held
        time.sleep(0.1)


def compare_step(term, board, mirror, step, started):
    """Compares the screens after a step; returns (indices of the rows that differ, tmux's
    rows, Lumenwick's rows, tmux's cursor, Lumenwick's cursor, the step's check held)."""
    want, want_cursor, got_cursor, held = settle(board, mirror, step, started)
    agree_by = None
    restarts = 0
    while True:
        size = board.output_size()
        got = termcompare.read_lumenwick(term, board)
        if board.output_size() != size and restarts < 3:
            # The program wrote while the screen was read: start over from its next pause.
            restarts += 1
            want, want_cursor, got_cursor, held = settle(board, mirror, step, time.monotonic())
            continue
        differing = [i for i in range(24) if want[i] != got[i]]
        if not differing and want_cursor == got_cursor:
            return [], want, got, want_cursor, got_cursor, held
        agree_by = agree_by or time.monotonic() + AGREE_TIMEOUT
        if time.monotonic() >= agree_by:
            return differing, want, got, want_cursor, got_cursor, held
        # A byte late on either side would show as a difference: look once more.
        want, want_cursor, got_cursor, held2 = settle(board, mirror, step, time.monotonic() - step.timeout)
        held = held or held2


class Cell:
    """One program under one TERM: what the table says of it."""

    def __init__(self):
        self.screens = 0
        self.wrong = 0
        self.most_lines = 0
        self.keys_failed = []
        self.start_failed = []  # the program's first screen is not what it should be
        self.error = None

    def text(self):
        if self.error:
            return "error: " + self.error
        if self.wrong == 0 and not self.keys_failed and not self.start_failed:
            return "same"
        out = "%d of %d screens wrong, up to %d lines" % (self.wrong, self.screens, self.most_lines)
        if self.keys_failed:
            out += "; keys not understood"
        if self.start_failed:
            out += "; first screen not as the program draws it"
        return out


def run_session(term, device, mirror, root, term_name, program, make, locale="C"):
    cell = Cell()
    home = os.path.join(root, "%s-%s-%s" % (term_name, locale, program))
    os.makedirs(home)
    argv, env, steps = make(home, term_name)
    run_env = {"TERM": term_name, "LANG": locale, "LC_ALL": locale, "SHELL": "/bin/sh",
               "USER": "board", "LOGNAME": "board", "TZ": "UTC"}
    if locale == "C":
        run_env["NCURSES_NO_UTF8_ACS"] = "1"
    run_env.update(env)
    reset_lumenwick(term, device)
    mirror.start()
    board = termcompare.MirroredBoard(device, argv, home, mirror, env=run_env)
    shot_taken = False
    try:
        for number, step in enumerate(steps, 1):
            for action in step.keys:
                press(term, action)
            started = time.monotonic()
            differing, want, got, want_cursor, got_cursor, held = compare_step(term, board, mirror, step, started)
            cell.screens += 1
            tag = "%s %s %s step %d (%s)" % (term_name, locale, program, number, step.what)
            if not held:
                (cell.keys_failed if step.keys else cell.start_failed).append(step.what)
                print("CHECK %s: tmux does not show %s" % (tag, step.shows), flush=True)
            if differing or want_cursor != got_cursor:
                cell.wrong += 1
                cell.most_lines = max(cell.most_lines, len(differing))
                report = ["WRONG %s: %d rows differ; cursor tmux %s, Lumenwick %s" % (tag, len(differing),
                                                                                       want_cursor, got_cursor)]
                for i in differing:
                    report.append("  row %2d tmux      %r" % (i + 1, want[i]))
                    report.append("         Lumenwick %r" % got[i])
                report.append("  last bytes from %s: %r" % (program, bytes(board.from_program[-300:])))
                print("\n".join(report), flush=True)
                name = "terms-%s-%s-%s-%d" % (term_name, locale, program, number)
                with open(artifact(name + ".txt"), "w") as f:
                    f.write("\n".join(report) + "\n\ntmux:\n" + "\n".join(want) + "\n\nLumenwick:\n"
                            + "\n".join(got) + "\n")
                if not shot_taken:
                    term.desktop.run("import", "-window", str(term.window), artifact(name + ".png"), timeout=30)
                    shot_taken = True
    except Exception as e:
        traceback.print_exc()
        cell.error = "%s: %s" % (type(e).__name__, e)
    finally:
        board.stop()
        with open(artifact("terms-%s-%s-%s.bytes" % (term_name, locale, program)), "wb") as f:
            f.write(bytes(board.from_program))
    return cell, bytes(board.from_program)


def rejected_today(stdout):
    """What Lumenwick's diagnostics say it did not understand (and so showed as text), up
    to the byte where it gave up; numbers as n but for private modes."""
    out = Counter()
    for line in stdout.splitlines():
        if line.startswith("FAIL: <ESC>"):
            seq = line[len("FAIL: "):]
            if not seq.startswith("<ESC>[?"):
                seq = re.sub(r"(?<=[\[;])\d+", "n", seq)
            out[seq] += 1
    return out


def sequence_report(sent, rejected):
    """Per run: what the programs sent, by kind, and what Lumenwick showed as text."""
    kinds = [("escapes", lambda k: k.startswith("ESC ")),
             ("modes", lambda k: re.match(r"CSI \S* [hl]", k) is not None),
             ("SGR", lambda k: k.startswith("  SGR ")),
             ("CSI", lambda k: k.startswith("CSI ")),
             ("strings", lambda k: k.split()[0] in ("OSC", "DCS", "APC", "PM", "SOS", "unterminated")),
             ("controls", lambda k: True)]
    lines = []
    for label, locale, term_name in RUNS:
        lines.append("Sequences the programs sent under TERM=%s, LANG=%s:" % (term_name, locale))
        left = dict(sent[label])
        for kind, belongs in kinds:
            mine = sorted(k for k in left if belongs(k))
            if mine:
                lines.append("  %-9s %s" % (kind + ":", ", ".join("%s x%d" % (k.strip(), left.pop(k)) for k in mine)))
        lines.append("  shown as text by Lumenwick: " + (", ".join("%s x%d" % kv for kv in sorted(rejected[label].items()))
                                                         or "nothing"))
    return lines


def main():
    missing = harness.requirements(extra=["tmux", "tic", "bash", "vim", "less", "dialog", "nano", "mc"])
    if missing:
        print("SKIPPED: the TERM comparison needs " + ", ".join(missing), flush=True)
        return 0
    begun = time.monotonic()
    desktop = harness.Desktop()
    device = harness.Device()
    term = None
    mirrors = {}
    table = {}
    sent = {label: Counter() for label, _, _ in RUNS}
    rejected = {label: Counter() for label, _, _ in RUNS}
    try:
        term = harness.Lumenwick(desktop)
        term.choose("diagnostics", "VT and GFX codes")
        term.connect(device.path + ":115200")
        term.wait_title("%s:115200   %s" % (device.path, harness.OFFLINE_CAPTION))
        root = os.path.join(desktop.workdir, "sessions")
        utf8 = False
        for label, locale, term_name in RUNS:
            if (locale != "C") != utf8:
                # The port's text is UTF-8 from here on: its entry in the menu.
                term.choose("UTF-8")
                utf8 = not utf8
            if locale not in mirrors:
                mirrors[locale] = termcompare.Mirror(desktop.workdir, locale=locale)
            for program, make in (UTF8_PROGRAMS if utf8 else PROGRAMS):
                seen = len(term.stdout())
                cell, data = run_session(term, device, mirrors[locale], root, term_name, program, make, locale)
                table[(label, program)] = cell
                sent[label] += termcompare.sequences(data)
                rejected[label] += rejected_today(term.stdout()[seen:])
                print("CELL %s %s: %s (%.0f s so far)" % (label, program, cell.text(), time.monotonic() - begun),
                      flush=True)
                if not term.running():
                    raise RuntimeError("Lumenwick has ended: " + term.stderr()[-500:])
        rc = term.exit()
        check('"exit" ends Lumenwick with status 0', rc == 0, "status %r" % rc)
    except Exception:
        traceback.print_exc()
        check("the comparison ran to its end", False)
    finally:
        for mirror in mirrors.values():
            mirror.stop()
        if term:
            term.kill()
        device.close()
        desktop.stop()

    names = [p for p, _ in UTF8_PROGRAMS]
    lines = ["| TERM | " + " | ".join(names) + " |", "|" + "---|" * (len(names) + 1)]
    for label, locale, _ in RUNS:
        programs = [p for p, _ in (UTF8_PROGRAMS if locale != "C" else PROGRAMS)]
        lines.append("| %s | " % label + " | ".join(
            (table[(label, p)].text() if (label, p) in table else "not run") if p in programs else "-"
            for p in names) + " |")
    print()
    print("\n".join(lines))
    with open(artifact("terms-table.txt"), "w") as f:
        f.write("\n".join(lines + [""] + sequence_report(sent, rejected)) + "\n")
    print()
    print("\n".join(sequence_report(sent, rejected)))
    print()
    for label, locale, term_name in RUNS:
        for p, _ in (UTF8_PROGRAMS if locale != "C" else PROGRAMS):
            cell = table.get((label, p))
            check("%s under TERM=%s, LANG=%s draws every screen as tmux does" % (p, term_name, locale),
                  cell is not None and cell.text() == "same", cell.text() if cell else "not run")
    print("The comparison took %.0f s" % (time.monotonic() - begun), flush=True)
    return harness.summary()


if __name__ == "__main__":
    sys.exit(main())
