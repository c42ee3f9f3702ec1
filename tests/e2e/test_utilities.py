#!/usr/bin/env python3
"""The terminal utilities end to end: the real Lumenwick in Xvfb under openbox.

One run, connected to a pseudo-terminal that plays the device:
- a BEL from the device sounds the bell: ALSA's "default" device is a file over the
  null device, so the tone's samples land in a file of the test;
- the copy view's text, selected and copied with ctrl+a and ctrl+c, reaches the X
  clipboard as the device printed it, and the keys used in the view never reach the
  device;
- "LOG to file" through the save dialog logs what the device shows, "STOP logging"
  ends it;
- "paste" -> "from text file" through the open dialog sends a 1000-byte file to the
  device whole and in order, its line ends turned into CR.
"""

import os
import sys
import time
import traceback

import harness

check = harness.check
BELL_SAMPLES = 4896   # 102 ms at 48000 samples per second


def file_size(path):
    try:
        return os.path.getsize(path)
    except OSError:
        return -1


def read_bytes(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


def recording_alsa_config(workdir):
    """An ALSA configuration whose "default" playback device writes into the test's
    directory; returns (config path, recording path)."""
    raw = os.path.join(workdir, "bell.raw")
    conf = os.path.join(workdir, "record.conf")
    with open(os.path.join(harness.HERE, "alsa", "record.conf")) as f:
        text = f.read()
    text = text.replace('"/tmp/lumenwick-bell.raw"', '"%s"' % raw)
    if raw not in text:
        raise RuntimeError("record.conf has no file line to point elsewhere")
    with open(conf, "w") as f:
        f.write(text)
    return conf, raw


def bell(term, raw):
    check("no tone before the device rings", file_size(raw) == -1, "%d bytes" % file_size(raw))
    term.device.send(b"\x07")
    sent = time.monotonic()
    try:
        # A busy machine may start the sound late; the time taken is reported, not judged.
        harness.wait_until(lambda: file_size(raw) >= BELL_SAMPLES, harness.PATIENCE, "the bell's samples",
                           interval=0.01)
        took = time.monotonic() - sent
        ok = True
    except TimeoutError:
        took, ok = None, False
    time.sleep(0.3)   # a second tone would start the file again and be seen here
    samples = read_bytes(raw) or b""
    check("a BEL from the device plays one tone", ok and len(samples) == BELL_SAMPLES,
          "%d bytes after %s s" % (len(samples), "%.2f" % took if took is not None else "-"))
    if samples:
        check("the tone starts at silence (128) and swings round it",
              samples[0] == 128 and max(samples) - min(samples) > 40,
              "first %d, range %d..%d" % (samples[0], min(samples), max(samples)))


def copy_view(term, device):
    full = "".join(chr(ord("!") + i % 94) for i in range(80))
    printed = ["Copy view, first row", "", "  indented, trailing blanks go", full, "last printed row"]
    device.send("\x1b[2J\x1b[H" + "\r\n".join(row + ("   " if row.startswith("  ") else "") for row in printed))
    expected = "\n".join(printed + [""] * (24 - len(printed)))
    device.take()
    try:
        # The menu entry, ctrl+a and ctrl+c in the view, Return; until the last row is in.
        text = term.wait_screen_text(printed[-1])
    except TimeoutError as e:
        check("the copy view's text reaches the X clipboard", False, str(e))
        return
    check("the copy view's text reaches the X clipboard as the device printed it", text == expected,
          "" if text == expected else "\ngot      %r\nexpected %r" % (text, expected))
    time.sleep(0.3)   # nothing is to come: keys the view let through would be on the line by now
    check("ctrl+a, ctrl+c and Return in the view send nothing to the device", device.take() == b"")
    term.type("k")
    try:
        device.expect(b"k")
        check("Return closed the view: typed keys reach the device again", True)
    except TimeoutError as e:
        check("Return closed the view: typed keys reach the device again", False, str(e))
    device.take()


def log_to_file(term, device, workdir):
    path = os.path.join(workdir, "session.log")
    term.choose("LOG to file")
    term.answer_file_dialog(path)
    term.activate()
    device.send("\x1b[2Jlogged \x1b[1mline\x1b[0m one\r\nline two\r\n")
    wanted = b"logged line one\r\nline two\r\n"
    try:
        harness.wait_until(lambda: read_bytes(path) == wanted, harness.PATIENCE, "the log file")
    except TimeoutError:
        pass
    term.choose("STOP logging", logging=True)
    device.send("after the stop\r\n")
    device.sync()  # the terminal has shown the line that must not reach the log
    check("LOG to file records the displayed text; STOP logging ends it", read_bytes(path) == wanted,
          repr(read_bytes(path)))


def log_name_outside_ascii(term, workdir):
    # A file that cannot be made (its name is a link into a folder that does not exist):
    # the box names it as the system spells it, accents and all.
    folder = os.path.join(workdir, "logs")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "résumé.log")
    os.symlink(os.path.join(workdir, "no such folder", "file"), path)
    term.choose("LOG to file")
    term.answer_file_dialog(path)
    try:
        text = term.read_message(timeout=10)
    except (TimeoutError, RuntimeError) as e:
        text = "no box: %s" % e
    wanted = "\n      Could not open file:      \n      résumé.log      \n"
    check("a log file that cannot be made is named in the box as the system spells it", text == wanted, repr(text))


def paste_file(term, device, workdir):
    lines, size = [], 0
    n = 0
    while size < 1000:
        # No line may end in a space: cleaning would trim it.
        line = "%03d the quick brown fox jumps over the lazy dog%s" % (n, "=" * (n % 17))
        line = line[:max(1, 1000 - size - 1)].rstrip(" ").ljust(min(len(line), max(1, 1000 - size - 1)), ".")
        lines.append(line)
        size += len(line) + 1
        n += 1
    content = "\n".join(lines) + "\n"
    assert len(content) == 1000, len(content)
    path = os.path.join(workdir, "paste.txt")
    with open(path, "w") as f:
        f.write(content)
    wanted = content.replace("\n", "\r").encode()

    device.take()
    term.choose("paste", "from text file")
    term.answer_file_dialog(path)
    term.activate()
    started = time.monotonic()
    got = b""
    while len(got) < len(wanted) and time.monotonic() - started < 30:
        got += device.read(quiet=1.0, limit=2.0)
    got += device.read(quiet=0.5, limit=1.0)
    check("a 1000-byte text file reaches the device whole and in order, LF turned into CR",
          got == wanted, "%d bytes in %.1f s%s" % (
              len(got), time.monotonic() - started, "" if got == wanted else "; first difference at %d" %
              next((i for i, (a, b) in enumerate(zip(got, wanted)) if a != b), min(len(got), len(wanted)))))


def main():
    if harness.skipped():
        return 0
    desktop = harness.Desktop()
    device = harness.Device()
    term = None
    try:
        conf, raw = recording_alsa_config(desktop.workdir)
        term = harness.Lumenwick(desktop, env={"ALSA_CONFIG_PATH": conf})
        term.device = device
        term.connect(device.path + ":115200")
        term.wait_title("%s:115200   %s" % (device.path, harness.OFFLINE_CAPTION))
        bell(term, raw)
        copy_view(term, device)
        log_to_file(term, device, desktop.workdir)
        log_name_outside_ascii(term, desktop.workdir)
        paste_file(term, device, desktop.workdir)
        rc = term.exit()
        check('"exit" ends the program with status 0', rc == 0, "status %r" % rc)
        check("no warnings about threads on stderr", not term.thread_warnings(), repr(term.thread_warnings()))
    except Exception:
        traceback.print_exc()
        check("the scenario ran to its end", False)
    finally:
        if term:
            term.kill()
        device.close()
        desktop.stop()
    return harness.summary()


if __name__ == "__main__":
    sys.exit(main())
