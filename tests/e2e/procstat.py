"""What the load, line-rate, idle and fault tests measure of a running program and of
the device side: CPU time and memory from /proc, the cursor position report as a probe
of how far the terminal has worked through what it was sent, and X errors."""

import os
import re
import select
import time

TICKS = os.sysconf("SC_CLK_TCK")
X_ERRORS = re.compile(r"XCB error|X Error|BadWindow|BadMatch|BadDrawable|BadAlloc|BadValue|BadAccess|"
                      r"BadPixmap|BadGC|BadAtom|BadCursor|BadFont|BadIDChoice|BadImplementation|BadLength|"
                      r"BadName|BadRequest|BadColor|BadShmSeg")
CPR = re.compile(rb"\x1b\[(\d+);(\d+)R")


def cpu_seconds(pid):
    """User plus system time the process has used, in seconds."""
    with open("/proc/%d/stat" % pid) as f:
        # The name in parentheses may hold spaces; the fields after it are fixed.
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def wakeups(pid):
    """How often the process's threads have gone to sleep and been woken: the sum of their
    voluntary context switches."""
    total = 0
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/status" % (pid, tid)) as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches:"):
                        total += int(line.split()[1])
        except FileNotFoundError:
            pass  # a thread that ended meanwhile
    return total


def memory_kb(pid, field="VmRSS"):
    """A field of /proc/<pid>/status in kB (VmRSS, VmHWM, ...)."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise KeyError(field)


class CpuMeter:
    """CPU time of a process over a stretch of wall-clock time."""

    def __init__(self, pid):
        self.pid = pid
        self.cpu0 = cpu_seconds(pid)
        self.wall0 = time.monotonic()

    def stop(self):
        self.cpu = cpu_seconds(self.pid) - self.cpu0
        self.wall = time.monotonic() - self.wall0
        self.percent = 100.0 * self.cpu / self.wall
        return self.percent


def x_errors(text):
    return [line for line in text.splitlines() if X_ERRORS.search(line)]


def drain_answers(master):
    """Reads (and returns) whatever the terminal has sent to the device, without waiting."""
    got = bytearray()
    while True:
        try:
            chunk = os.read(master, 65536)
        except (BlockingIOError, InterruptedError):
            break
        except OSError:
            break  # EIO: nobody has the other side open (yet)
        if not chunk:
            break
        got += chunk
    return bytes(got)


def cursor_probe(device, row, column, timeout):
    """Places the cursor at (row, column) and asks where it is; returns the seconds the
    answer took, or None when none came within `timeout`. A CR first ends any sequence or
    graphics command a random byte may have left open. The answer names this very
    position, so a late answer to an earlier probe is not taken for it."""
    drain_answers(device.master)
    expected = b"\x1b[%d;%dR" % (row, column)
    query = b"\r\x1b[%d;%dH\x1b[6n" % (row, column)
    sent = time.monotonic()
    device.send(query)
    got = bytearray()
    deadline = sent + timeout
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            return None
        ready, _, _ = select.select([device.master], [], [], left)
        if ready:
            got += drain_answers(device.master)
            if expected in got:
                return time.monotonic() - sent


def wait_caught_up(device, timeout, probe_timeout=3.0):
    """Waits until the terminal has worked through everything sent so far: a probe sent
    behind it is answered only when the pump reaches it. A full ring drops bytes, the
    probe's among them, so it is sent again (at another position) until one is answered.
    Returns the seconds it took."""
    start = time.monotonic()
    attempt = 0
    while time.monotonic() - start < timeout:
        attempt += 1
        if cursor_probe(device, 1 + attempt % 24, 1 + (attempt * 7) % 80, probe_timeout) is not None:
            return time.monotonic() - start
    raise TimeoutError("the terminal did not catch up within %d s" % timeout)
