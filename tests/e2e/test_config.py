#!/usr/bin/env python3
"""The configuration file end to end: the real Lumenwick in Xvfb under openbox.

A first run with no file writes the ten lines when its window is closed. A second
run starts from a file whose remembered port is a pseudo-terminal opened here;
ctrl+space connects to it without a prompt, the caption names the port, and
"exit" in the context menu writes the file again with the port in it.
"""

import ctypes
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
BIN = os.environ.get("LUMENWICK_BIN") or os.path.join(os.environ.get("BUILD_DIR", ""), "lumenwick", "Lumenwick")
OFFLINE = "Lumenwick (LINUX)   (build: 20-may-2020)  RC3"
TOOLS = ["Xvfb", "openbox", "xdotool", "xprop"]

results = []


def check(what, ok, detail=""):
    results.append((what, bool(ok)))
    print(("PASS " if ok else "FAIL ") + what + (": " + detail if detail else ""), flush=True)
    return ok


def skip(reason):
    print("SKIPPED: " + reason, flush=True)
    sys.exit(0)


def wait_for(probe, timeout, step=0.05):
    """The first true value probe gives within timeout seconds, else the last one."""
    deadline = time.monotonic() + timeout
    value = probe()
    while not value and time.monotonic() < deadline:
        time.sleep(step)
        value = probe()
    return value


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


class Desktop:
    """Xvfb with openbox, and the few things a user does there."""

    def __init__(self, workdir):
        self.procs = []
        read_end, write_end = os.pipe()
        self.procs.append(subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                                            "-nolisten", "tcp"], pass_fds=[write_end],
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        os.close(write_end)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_end, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            number += chunk
        os.close(read_end)
        self.display = ":" + number.decode().strip()
        runtime = os.path.join(workdir, "runtime")
        os.makedirs(runtime, mode=0o700)
        self.env = dict(os.environ, DISPLAY=self.display, XDG_RUNTIME_DIR=runtime,
                        ALSA_CONFIG_PATH=os.path.join(HERE, "alsa", "null.conf"))
        self.env.pop("QT_QPA_PLATFORM", None)   # the program picks xcb itself
        self.env.pop("WAYLAND_DISPLAY", None)
        self.procs.append(subprocess.Popen(["openbox"], env=self.env,
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        if not wait_for(self._wm_running, 10, 0.1):
            raise RuntimeError("openbox did not start")
        x = ctypes.CDLL("libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                 ctypes.POINTER(XEvent)]
        x.XFlush.argtypes = [ctypes.c_void_p]
        self.x = x
        self.d = x.XOpenDisplay(self.display.encode())

    def _wm_running(self):
        out = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env,
                             capture_output=True, text=True, timeout=10)
        return "_NET_SUPPORTING_WM_CHECK(WINDOW)" in out.stdout

    def xdotool_ok(self, *args, quiet=False):
        done = subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True, timeout=15)
        if done.returncode != 0 and not quiet:
            print(f"  xdotool {' '.join(args)}: {done.stderr.strip()}", flush=True)
        return done.stdout.strip()

    def close_window(self, window):
        """What the window manager sends when the user closes a window."""
        event = XEvent()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = window
        event.xclient.message_type = self.x.XInternAtom(self.d, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = self.x.XInternAtom(self.d, b"WM_DELETE_WINDOW", 0)
        self.x.XSendEvent(self.d, window, 0, 0, ctypes.byref(event))
        self.x.XFlush(self.d)

    def stop(self):
        for p in reversed(self.procs):
            p.terminate()
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()


class Lumenwick:
    def __init__(self, desktop, config_home):
        self.desktop = desktop
        env = dict(desktop.env, XDG_CONFIG_HOME=config_home)
        self.proc = subprocess.Popen([BIN], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        # The first status tick replaces the start-up caption "Lumenwick" by the link's.
        self.window = wait_for(self._main_window, 15, 0.1)
        if not self.window:
            self.kill()
            raise RuntimeError("no Lumenwick window appeared")

    def _main_window(self):
        found = self.desktop.xdotool_ok("search", "--pid", str(self.proc.pid), "--name", "RC3$", quiet=True)
        return found.split()[0] if found else None

    def caption(self):
        return self.desktop.xdotool_ok("getwindowname", self.window, quiet=True)

    def activate(self):
        self.desktop.xdotool_ok("windowactivate", "--sync", self.window, quiet=True)
        return wait_for(lambda: self.desktop.xdotool_ok("getactivewindow", quiet=True) == self.window, 5)

    def chord(self, modifier, key):
        """Hold the modifier, tap the key, let go: the key comes up while the modifier is
        still down, which is what the program's key-up hotkeys look at. ("xdotool key
        ctrl+space" lets go of ctrl first.)"""
        self.desktop.xdotool_ok("keydown", modifier, "key", key, "keyup", modifier)

    def context_menu_last_but_one(self):
        """Right-click the screen, go up past the informational last entry to "exit"."""
        self.desktop.xdotool_ok("mousemove", "--window", self.window, "300", "200")
        self.desktop.xdotool_ok("click", "3")
        time.sleep(0.5)
        self.desktop.xdotool_ok("key", "Up", "Up", "Return")

    def wait_exit(self, timeout=10):
        try:
            out, err = self.proc.communicate(timeout=timeout)
            return self.proc.returncode, err
        except subprocess.TimeoutExpired:
            return None, ""

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.communicate()


def config_lines(path):
    try:
        with open(path, "rb") as f:
            text = f.read().decode("latin-1")
    except OSError as e:
        return None, str(e)
    return text.split("\n"), text


def first_run(desktop, workdir):
    config_home = os.path.join(workdir, "first", "config")   # not there yet
    path = os.path.join(config_home, "Lumenwick.cfg")
    lw = Lumenwick(desktop, config_home)
    try:
        check("first run shows the offline caption", lw.caption() == OFFLINE, repr(lw.caption()))
        desktop.close_window(int(lw.window))
        rc, err = lw.wait_exit()
        check("closing the window ends the program with status 0", rc == 0, f"status {rc} {err.strip()}")
    finally:
        lw.kill()
    lines, text = config_lines(path)
    check("the first exit creates the directory and the file", lines is not None, text if lines is None else "")
    if lines is not None:
        check("ten lines ending in a line feed, starting with v3",
              len(lines) == 11 and lines[-1] == "" and lines[0] == "v3", repr(text))
        check("no port remembered yet", lines[1:3] == ["", "0"], repr(lines[1:3]))
    return path


def connect_run(desktop, workdir, template):
    master, slave = os.openpty()
    port = os.ttyname(slave)
    try:
        config_home = os.path.join(workdir, "second")
        os.makedirs(config_home)
        path = os.path.join(config_home, "Lumenwick.cfg")
        # Words after a number are allowed and dropped: the file written at exit shows
        # that it was written anew.
        lines, _ = config_lines(template)
        lines[1], lines[2], lines[9] = port, "115200 baud", "35 percent"
        with open(path, "w") as f:
            f.write("\n".join(lines))
        lw = Lumenwick(desktop, config_home)
        try:
            check("the window takes the keyboard", lw.activate())
            lw.chord("Control_L", "space")
            wanted = f"{port}:115200   {OFFLINE}"
            seen = wait_for(lambda: lw.caption() == wanted and wanted, 5)
            check("ctrl+space connects to the remembered port; the caption names it",
                  seen == wanted, repr(lw.caption()))
            lw.desktop.xdotool_ok("type", "hi")
            got = b""
            deadline = time.monotonic() + 3
            while got != b"hi" and time.monotonic() < deadline:
                if select.select([master], [], [], 0.1)[0]:
                    got += os.read(master, 64)
            check("typed keys reach the device", got == b"hi", repr(got))
            lw.context_menu_last_but_one()
            rc, err = lw.wait_exit()
            check('"exit" in the context menu ends the program with status 0', rc == 0,
                  f"status {rc} {err.strip()}")
            if rc is None:
                desktop.close_window(int(lw.window))
                lw.wait_exit()
        finally:
            lw.kill()
        lines, text = config_lines(path)
        check("the file holds ten lines starting with v3 and the port",
              lines is not None and len(lines) == 11 and lines[0] == "v3" and lines[1] == port
              and lines[2] == "115200" and lines[9] == "35" and lines[10] == "", repr(text))
    finally:
        os.close(master)
        os.close(slave)


def main():
    missing = [t for t in TOOLS if shutil.which(t) is None]
    if missing:
        skip("missing tools: " + ", ".join(missing))
    if not os.access(BIN, os.X_OK):
        skip("no Lumenwick binary at " + BIN)
    workdir = tempfile.mkdtemp(prefix="lumenwick-config-e2e-")
    try:
        desktop = Desktop(workdir)
        try:
            template = first_run(desktop, workdir)
            if os.path.exists(template):
                connect_run(desktop, workdir, template)
        finally:
            desktop.stop()
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    failed = sum(1 for _, ok in results if not ok)
    print(f"{len(results) - failed} passed, {failed} failed", flush=True)
    return 1 if failed or not results else 0


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
