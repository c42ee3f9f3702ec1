#!/usr/bin/env python3
"""tools/run.sh as a newcomer meets it: the simulated board and Lumenwick side by side.

Each case runs the real script in a scratch home, with LUMENWICK_BUILD pointing at a
scratch build directory whose program is the one under test, so that set-up is skipped
and what the script writes into its build directory stays in the scratch. Lumenwick,
started by the script, is driven like any other through the harness.

- Without a configuration of the user's, the script starts Lumenwick with the board
  remembered: Enter at the CONNECT prompt, or Ctrl+Space, connects to it, and the
  script says so. The cell size is the one a first run of Lumenwick has.
- With a configuration of the user's (or of the script's own from an earlier run),
  nothing is written over it, and Lumenwick starts from it.
- Ctrl+C in the script's terminal ends all of it without a traceback, and the board's
  link is gone; so does exiting Lumenwick.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import OFFLINE_CAPTION, wait_until  # noqa: E402

RUN_SH = os.path.join(harness.REPO, "tools", "run.sh")
USER_CONFIG = "v3\n/dev/ttyUSB7\n9600\nMonospace\n0\n0\n0\n3\n0\n40\n"


def setUpModule():
    global desktop
    desktop = harness.module_desktop()


def tearDownModule():
    harness.stop_module_desktop()


class Process:
    """A process that is not our child (Lumenwick, started by the script), with the part
    of Popen's interface that the harness uses."""

    def __init__(self, pid):
        self.pid = pid
        self.returncode = None

    def poll(self):
        try:
            with open("/proc/%d/stat" % self.pid) as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
        except OSError:
            state = "gone"
        if state in ("Z", "X", "gone"):
            self.returncode = self.returncode if self.returncode is not None else -1
            return self.returncode
        return None

    def wait(self, timeout=None):
        deadline = time.monotonic() + (timeout if timeout is not None else 3600)
        while self.poll() is None:
            if time.monotonic() > deadline:
                raise subprocess.TimeoutExpired("Lumenwick", timeout)
            time.sleep(0.05)
        return self.returncode

    def send_signal(self, number):
        if self.poll() is None:
            os.kill(self.pid, number)

    def kill(self):
        self.send_signal(signal.SIGKILL)


class StartedLumenwick(harness.Lumenwick):
    """The Lumenwick that the script started, found by its parent."""

    def __init__(self, desktop, parent, workdir, output):
        self.desktop = desktop
        self.workdir = workdir
        self.stdout_path = self.stderr_path = output
        self.proc = Process(wait_until(lambda: child_named(parent, "Lumenwick"), 20, "Lumenwick to start"))
        self._settled = False
        self.window = self._find_main_window()
        self.activate()


def child_named(parent, name):
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        comm = stat[stat.index("(") + 1:stat.rindex(")")]
        ppid = int(stat.rsplit(")", 1)[1].split()[1])
        if ppid == parent and comm == name:
            return int(entry)
    return None


class RunCommand(unittest.TestCase):
    def setUp(self):
        self.script = None
        self.term = None
        self.dirs = []

    def tearDown(self):
        self.stop()
        for d in self.dirs:
            shutil.rmtree(d, ignore_errors=True)

    def stop(self):
        if self.term:
            self.term.kill()
        if self.script and self.script.poll() is None:
            os.killpg(self.script.pid, signal.SIGKILL)
            self.script.wait()
        self.term = self.script = None

    def fresh(self):
        """A new scratch home, runtime directory and build directory for one case."""
        self.stop()
        self.dir = tempfile.mkdtemp(prefix="lumenwick-run-sh-", dir=desktop.workdir)
        self.dirs.append(self.dir)
        self.home = os.path.join(self.dir, "home")
        self.build = os.path.join(self.dir, "build")
        self.runtime = os.path.join(self.dir, "runtime")
        for d in (self.home, self.runtime, os.path.join(self.build, "lumenwick")):
            os.makedirs(d, mode=0o700)
        os.symlink(os.path.abspath(harness.lumenwick_binary()), os.path.join(self.build, "lumenwick", "Lumenwick"))
        self.link = os.path.join(self.runtime, "lumenwick-sim")
        self.own_config = os.path.join(self.build, "run-config", "Lumenwick.cfg")
        self.output = os.path.join(self.dir, "output.txt")

    def start(self, xdg_config_home=None):
        env = dict(desktop.env, HOME=self.home, XDG_RUNTIME_DIR=self.runtime, LUMENWICK_BUILD=self.build)
        env.pop("XDG_CONFIG_HOME", None)
        if xdg_config_home:
            env["XDG_CONFIG_HOME"] = xdg_config_home
        with open(self.output, "w") as out:
            # A session of its own: the script, the board and Lumenwick form one process
            # group, as in a terminal, where Ctrl+C reaches all three.
            self.script = subprocess.Popen(["sh", RUN_SH], env=env, stdout=out, stderr=subprocess.STDOUT,
                                           stdin=subprocess.DEVNULL, start_new_session=True)
        self.term = StartedLumenwick(desktop, self.script.pid, self.dir, self.output)
        wait_until(lambda: os.path.islink(self.link), 10, "the board's link")
        return self.term

    def printed(self):
        with open(self.output) as f:
            return f.read()

    def assert_ended_quietly(self, what):
        """The script, the board and Lumenwick have ended; returns the script's status."""
        try:
            status = self.script.wait(15)
            self.term.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.fail("%s: still running 15 s later" % what)
        self.assertNotIn("Traceback", self.printed(), what)
        self.assertFalse(os.path.lexists(self.link), "%s: the board's link was left behind" % what)
        self.term = self.script = None
        return status

    def offered_at_connect(self, accept):
        """Chooses CONNECT and copies the text the prompt offers; then Enter takes it
        unchanged, or Escape cancels."""
        self.term.choose("CONNECT")
        dialog = self.term.wait_window("^CONNECT$")
        self.term.activate(dialog)
        sentinel = "\x01sentinel\x01"
        desktop.set_clipboard(sentinel)
        self.term.key("ctrl+a", "ctrl+c", window=dialog)
        offered = wait_until(lambda: (lambda c: c if c != sentinel else None)(desktop.clipboard()), harness.PATIENCE,
                             "the prompt's text on the clipboard")
        self.term.key("End", "Return" if accept else "Escape", window=dialog)
        self.term.wait_gone(dialog)
        return offered

    def test_first_contact_needs_one_key(self):
        reference = harness.Lumenwick(desktop)  # a first run: no configuration at all
        first_run_cell = reference.cell_size()
        reference.kill()
        # The user's configuration home: ~/.config, or an empty $XDG_CONFIG_HOME.
        for how, xdg in (("Enter at the CONNECT prompt", None), ("Ctrl+Space", "xdg")):
            with self.subTest(how):
                self.fresh()
                port = self.link + ":115200"
                user_home = os.path.join(self.dir, xdg) if xdg else os.path.join(self.home, ".config")
                if xdg:
                    os.makedirs(user_home)
                term = self.start(xdg_config_home=user_home if xdg else None)
                printed = self.printed()
                self.assertIn("Ctrl+Space", printed)
                self.assertIn("CONNECT", printed)
                self.assertIn(port, printed)
                self.assertEqual(term.cell_size(), first_run_cell, "not the cell of a first run")
                term.wait_title(OFFLINE_CAPTION)
                if how == "Ctrl+Space":
                    # As fingers do it: the hotkey acts when space comes up with Ctrl still
                    # down, and "xdotool key ctrl+space" lets go of Ctrl first.
                    desktop.xdotool("keydown", "Control_L", "key", "space", "keyup", "Control_L")
                else:
                    self.assertEqual(self.offered_at_connect(accept=True), port)
                term.wait_title(port + "   " + OFFLINE_CAPTION)
                term.type("ver")
                term.key("Return")
                term.wait_screen_text("Lumenwick simulated board 1.0")

                # Exit from the menu: Lumenwick's status is the script's, and the board goes too.
                term.choose("exit")
                self.assertEqual(self.assert_ended_quietly(how), 0, self.printed())
                # The configuration was the script's own, in its build directory, and
                # Lumenwick saved its settings there too.
                self.assertEqual(self.config_files(), [self.own_config])
                with open(self.own_config) as f:
                    self.assertEqual(f.read().split("\n")[:3], ["v3", self.link, "115200"])

    def test_an_existing_configuration_is_not_written_over(self):
        cases = [("~/.config/Lumenwick.cfg", None),
                 ("$XDG_CONFIG_HOME/Lumenwick.cfg", "xdg"),
                 ("the script's own file from an earlier run", None)]
        for name, xdg in cases:
            with self.subTest(name):
                self.fresh()
                xdg_home = os.path.join(self.dir, xdg) if xdg else None
                if name.startswith("~"):
                    config = os.path.join(self.home, ".config", "Lumenwick.cfg")
                elif xdg:
                    config = os.path.join(xdg_home, "Lumenwick.cfg")
                else:
                    config = self.own_config
                os.makedirs(os.path.dirname(config))
                with open(config, "w") as f:
                    f.write(USER_CONFIG)
                before = os.stat(config)
                files_before = self.config_files()

                term = self.start(xdg_config_home=xdg_home)
                self.assertEqual(self.offered_at_connect(accept=False), "/dev/ttyUSB7:9600",
                                 "Lumenwick did not start from " + name)
                with open(config) as f:
                    self.assertEqual(f.read(), USER_CONFIG)
                self.assertEqual(os.stat(config).st_mtime_ns, before.st_mtime_ns)
                self.assertEqual(self.config_files(), files_before, "a configuration was written elsewhere")
                self.assertIn(self.link + ":115200", self.printed())

                # Ctrl+C in the script's terminal: every process of the group gets SIGINT.
                os.killpg(self.script.pid, signal.SIGINT)
                self.assert_ended_quietly(name)

    def config_files(self):
        found = []
        for root, _, files in os.walk(self.dir):
            found += [os.path.join(root, f) for f in files if f == "Lumenwick.cfg"]
        return sorted(found)


def main():
    return harness.run_unittests("run command")


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
