#!/usr/bin/env python3
"""How often an idle portwatch wakes up, and what CPU it uses, side by side.

    python3 tests/e2e/portwatch_idle.py [--seconds 30] [--strace] [BINARY ...]

Each binary runs in turn on one Xvfb under openbox, on the machine's real /dev and
/sys/class/tty: its window comes up, is activated (which lists the ports and starts
the watcher), the pointer goes elsewhere, and after two seconds of settling the
program is left alone for --seconds. Wake-ups are the context switches of all its
threads (voluntary: it slept and something woke it; involuntary: it was preempted),
read from /proc/<pid>/task/*/status; CPU is user plus system time from /proc/<pid>/stat.
With --strace, strace -c -f also counts the system calls over the same seconds; its
tracing adds CPU and context switches of its own, so read those from a run without it.
Without arguments it measures $PORTWATCH_BIN, else $BUILD_DIR/portwatch/portwatch, else
build/portwatch/portwatch. Give an older build as a second binary to compare. It
prints figures and asserts nothing.
"""

import argparse
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")
SETTLE = 2.0  # start-up's own work is not part of the rest that is measured


def default_binary():
    if os.environ.get("PORTWATCH_BIN"):
        return os.environ["PORTWATCH_BIN"]
    build = os.environ.get("BUILD_DIR") or os.path.join(harness.REPO, "build")
    return os.path.join(build, "portwatch", "portwatch")


def threads(pid):
    try:
        return sorted(int(t) for t in os.listdir(f"/proc/{pid}/task"))
    except FileNotFoundError:
        return []


def switches(pid):
    """{thread id: (voluntary, involuntary)} context switches so far."""
    counts = {}
    for tid in threads(pid):
        values = {}
        try:
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                for line in f:
                    key, _, value = line.partition(":")
                    if key in ("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches"):
                        values[key] = int(value)
        except FileNotFoundError:
            continue
        counts[tid] = (values.get("voluntary_ctxt_switches", 0), values.get("nonvoluntary_ctxt_switches", 0))
    return counts


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rpartition(")")[2].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


class Idle:
    """The counters of a running process over a stretch of time."""

    def __init__(self, pid):
        self.pid = pid
        self.switches0 = switches(pid)
        self.cpu0 = cpu_seconds(pid)
        self.wall0 = time.monotonic()

    def stop(self):
        self.wall = time.monotonic() - self.wall0
        self.cpu = cpu_seconds(self.pid) - self.cpu0
        now = switches(self.pid)
        self.threads = len(now)
        self.voluntary = {tid: v - self.switches0.get(tid, (0, 0))[0] for tid, (v, _) in now.items()}
        self.involuntary = sum(n - self.switches0.get(tid, (0, 0))[1] for tid, (_, n) in now.items())
        self.gui = self.voluntary.get(self.pid, 0)
        self.others = sum(self.voluntary.values()) - self.gui
        return self


def count_syscalls(summary):
    """The total line of strace -c: (calls, {call: count}) for the busiest calls."""
    calls = {}
    total = 0
    for line in summary.splitlines():
        fields = line.split()
        if len(fields) >= 5 and fields[0][0].isdigit():
            name = fields[-1]
            count = int(fields[3])
            if name == "total":
                total = count
            else:
                calls[name] = count
    return total, calls


def traced_by(pid, tracer):
    """True when every thread of the process has `tracer` attached."""
    try:
        tasks = os.listdir("/proc/%d/task" % pid)
        states = []
        for task in tasks:
            with open("/proc/%d/task/%s/status" % (pid, task)) as f:
                states.append(any(line.split() == ["TracerPid:", str(tracer)] for line in f))
    except OSError:
        return False
    return bool(states) and all(states)


def measure(desktop, binary, seconds, trace):
    proc = subprocess.Popen([binary], env=desktop.env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        window = harness.wait_until(
            lambda: desktop.xdotool("search", "--onlyvisible", "--name", "^devices :$").split(), 15,
            "the portwatch window")[0]
        desktop.xdotool("windowactivate", "--sync", window)
        desktop.move_pointer(5, 5)
        time.sleep(SETTLE)
        tracer = None
        if trace:
            out = os.path.join(desktop.workdir, "strace.txt")
            tracer = subprocess.Popen(["strace", "-c", "-f", "-o", out, "-p", str(proc.pid)],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            harness.wait_until(lambda: traced_by(proc.pid, tracer.pid), harness.PATIENCE, "strace on every thread")
        idle = Idle(proc.pid)
        time.sleep(seconds)  # the rest being measured
        idle.stop()
        idle.syscalls = None
        if tracer:
            tracer.send_signal(signal.SIGINT)
            tracer.wait(10)
            with open(out) as f:
                idle.syscalls = count_syscalls(f.read())
        return idle
    finally:
        proc.terminate()
        proc.wait(10)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--seconds", type=float, default=30.0)
    parser.add_argument("--strace", action="store_true", help="count system calls too")
    parser.add_argument("binaries", nargs="*")
    args = parser.parse_args()
    binaries = args.binaries or [default_binary()]
    missing = [b for b in binaries if not os.access(b, os.X_OK)]
    if missing:
        sys.exit("no such program: " + ", ".join(missing))
    desktop = harness.Desktop(1024, 768)
    try:
        results = [measure(desktop, b, args.seconds, args.strace) for b in binaries]
    finally:
        desktop.stop()

    rows = [
        ("threads", lambda r: f"{r.threads}"),
        ("wake-ups, GUI thread", lambda r: f"{r.gui}"),
        ("wake-ups, other threads", lambda r: f"{r.others}"),
        ("wake-ups per second, all", lambda r: f"{(r.gui + r.others) / r.wall:.1f}"),
        ("preemptions", lambda r: f"{r.involuntary}"),
        ("CPU seconds", lambda r: f"{r.cpu:.2f}"),
        ("CPU, % of one core", lambda r: f"{100 * r.cpu / r.wall:.3f}"),
    ]
    if args.strace:
        rows.append(("system calls", lambda r: f"{r.syscalls[0]}"))
        busiest = sorted({name for r in results for name in r.syscalls[1]},
                         key=lambda name: -max(r.syscalls[1].get(name, 0) for r in results))[:4]
        for name in busiest:
            rows.append((f"  {name}", lambda r, name=name: f"{r.syscalls[1].get(name, 0)}"))
    width = max(24, *(len(os.path.relpath(b)) for b in binaries))
    print(f"idle portwatch over {args.seconds:.0f} s, each alone in Xvfb under openbox")
    print(f"{'':26}" + "".join(f"{os.path.relpath(b):>{width + 2}}" for b in binaries))
    for label, value in rows:
        print(f"{label:26}" + "".join(f"{value(r):>{width + 2}}" for r in results))


if __name__ == "__main__":
    main()
