#!/usr/bin/env python3
"""The configuration file end to end: the real Lumenwick in Xvfb under openbox.

A first run with no file writes the ten lines at exit, creating the directory. A
second run starts from a file whose remembered port is a pseudo-terminal opened
here; ctrl+space connects to it without a prompt, the caption names the port, and
"exit" in the context menu writes the file anew with the port in it.
"""

import os
import sys
import traceback

import harness

check = harness.check


def read_lines(path):
    """The file's lines (the last one empty when the file ends in a line feed), or None."""
    try:
        with open(path, "rb") as f:
            return f.read().decode("latin-1").split("\n")
    except OSError:
        return None


def ctrl_space(term):
    """Hold ctrl, tap space, let go. The connect hotkey acts when space comes up with ctrl
    still down; "xdotool key ctrl+space" lets go of ctrl first and would not do."""
    if term.active_window() != term.window:
        term.activate()
    term.desktop.xdotool("keydown", "Control_L", "key", "space", "keyup", "Control_L")


def first_run(desktop):
    """No file: defaults, and exit writes ten lines into a directory made for them."""
    config_home = os.path.join(desktop.workdir, "first-run", "config")
    term = harness.Lumenwick(desktop, env={"XDG_CONFIG_HOME": config_home})
    try:
        check("a first run shows the offline caption", term.title() == harness.OFFLINE_CAPTION,
              repr(term.title()))
        rc = term.exit()
        check('"exit" ends the program with status 0', rc == 0, "status %r" % rc)
    finally:
        term.kill()
    lines = read_lines(os.path.join(config_home, "Lumenwick.cfg"))
    if check("exit creates the directory and the file", lines is not None):
        check("ten lines, each ending in a line feed, the first v3, no port yet",
              len(lines) == 11 and lines[10] == "" and lines[0] == "v3" and lines[1:3] == ["", "0"],
              repr(lines))
    return lines


def remembered_port(desktop, template):
    device = harness.Device()
    try:
        # Words after a number are read past and not written back: the file found after
        # the exit shows that it was written anew.
        lines = list(template)
        lines[1], lines[2], lines[9] = device.path, "115200 baud", "35 percent"
        term = harness.Lumenwick(desktop, config="\n".join(lines))
        try:
            check("the remembered port is not opened at start",
                  term.title() == harness.OFFLINE_CAPTION, repr(term.title()))
            ctrl_space(term)
            wanted = "%s:115200   %s" % (device.path, harness.OFFLINE_CAPTION)
            try:
                term.wait_title(wanted)
                check("ctrl+space connects to the remembered port; the caption names it", True, wanted)
            except TimeoutError as e:
                check("ctrl+space connects to the remembered port; the caption names it", False, str(e))
            term.type("hi")
            try:
                device.expect(b"hi")
                check("typed keys reach the device", True)
            except TimeoutError as e:
                check("typed keys reach the device", False, str(e))
            rc = term.exit()
            check('"exit" while connected ends the program with status 0', rc == 0, "status %r" % rc)
        finally:
            term.kill()
        saved = read_lines(os.path.join(term.config_dir, "Lumenwick.cfg"))
        check("the file holds ten lines: v3, the port, its rate, the rest as loaded",
              saved is not None and len(saved) == 11 and saved[:3] == ["v3", device.path, "115200"]
              and saved[3:9] == template[3:9] and saved[9:] == ["35", ""], repr(saved))
    finally:
        device.close()


def main():
    if harness.skipped():
        return 0
    desktop = harness.Desktop()
    try:
        template = first_run(desktop)
        if template is not None and len(template) == 11:
            remembered_port(desktop, template)
    except Exception:
        traceback.print_exc()
        check("the scenario ran to its end", False)
    finally:
        desktop.stop()
    return harness.summary()


if __name__ == "__main__":
    sys.exit(main())
