#!/usr/bin/env python3
"""Lumenwick beside xterm in one run: CPU at the line rate, CPU at rest, the time a
cursor position report takes, and resident memory, printed side by side.

Each terminal gets an X server of its own (Xvfb with openbox, as the end-to-end tests
use), and the CPU of that server is counted with the terminal's: xterm has its server
draw the glyphs of a core font, Lumenwick sends finished pixels. Both are fed the same
bytes, at the same moments, by this script playing the device on a pseudo-terminal:

- Lumenwick opens the slave side by its path through its CONNECT prompt; the script
  writes to and reads from the master side.
- xterm is handed the master side of a second pseudo-terminal in its slave mode (-S),
  so it reads the device's bytes straight from it and writes its answers back to it;
  the script writes to and reads from the slave side (raw, no echo). No process sits
  between the script and either terminal, so a cursor report is timed the same way
  for both: from the moment ESC [ 6 n is written to the moment the whole answer is read.

The run, both terminals at once:
1. the stream: 70-column text lines with colour changes at 46080 bytes a second (460800
   baud), a cursor query after every eighth line; CPU of each terminal and its server
   from the first byte to the last answer;
2. resident memory (VmRSS and peak VmHWM) right after the stream;
3. silence on both lines, then CPU over the idle measurement;
4. cursor reports on the idle terminals, one request at a time, alternating between the
   two, each terminal resting at least half a second between its requests;
5. whether any byte was lost: every query of the stream answered, and the screen's 24
   rows equal to the last 24 lines sent (Lumenwick's read through its copy view, xterm's
   through its print-screen command).

The machine is shared, so the load average at the start and end and the CPU that other
processes used during each phase are printed too: a busy machine shows in them. Figures
are printed, never judged; the exit status is non-zero only when the run itself broke (a
terminal or X server did not start, a terminal died, a pseudo-terminal failed).

    python3 bench/besidexterm.py           # full: 60 s stream, 60 s silent, 60 s idle, 100 requests
    python3 bench/besidexterm.py --short   # for CI: 10 s, 15 s, 10 s, 40 requests (about 90 s)

Lumenwick is the binary the end-to-end tests find (LUMENWICK_BIN, BUILD_DIR, build-e2e/,
build/), or the one given with --lumenwick.
"""

import argparse
import os
import random
import re
import select
import signal
import statistics
import subprocess
import sys
import time
import tty

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "e2e"))
import harness  # noqa: E402
import procstat  # noqa: E402

BAUD = 460800
RATE = BAUD // 10  # bytes a second: 8 data bits, a start and a stop bit
COLUMNS = 70
QUERY_EVERY = 8
QUERY = b"\x1b[6n"
CPR = re.compile(rb"\x1b\[\d+;\d+R")
PRINTABLE = bytes(range(0x21, 0x7F))
XTERM_TITLE = "besidexterm"
NAMES = ("Lumenwick", "xterm")


class Broken(Exception):
    """The run itself failed: no figures can be had."""


# --- the bytes ---------------------------------------------------------------------


def make_stream(seconds, seed=15):
    """The stream, its text lines, and the offset just past each cursor query in it.
    Each line is exactly COLUMNS characters, starts with its number, ends in a printable
    character and carries colour changes between its words; the last line has no line
    end, so the screen then shows exactly the last 24 lines."""
    rng = random.Random(seed)
    total = int(seconds * RATE)
    out = bytearray()
    lines = []
    queries = []
    while len(out) < total:
        text = bytearray(b"%07d" % len(lines))
        while len(text) < COLUMNS - 1:
            text += b" " + bytes(rng.choice(PRINTABLE) for _ in range(rng.randint(1, 9)))
        text = bytes(text[:COLUMNS - 1]) + bytes([rng.choice(PRINTABLE)])
        lines.append(text.decode("ascii"))
        for i, word in enumerate(text.split(b" ")):
            if i:
                out += b" "
            if rng.random() < 0.3:
                out += b"\x1b[%d;%dm" % (rng.choice([0, 1, 4, 7]), rng.randint(30, 37))
            out += word
        out += b"\x1b[0m"
        if len(lines) % QUERY_EVERY == 0:
            out += QUERY
            queries.append(len(out))
        out += b"\r\n"
    return bytes(out[:-2]), lines, queries


class Line:
    """The device side of one terminal: the descriptor the script writes to and reads
    the terminal's answers from (non-blocking)."""

    def __init__(self, name, fd):
        self.name = name
        self.fd = fd
        os.set_blocking(fd, False)

    def drain(self):
        got = bytearray()
        while True:
            try:
                chunk = os.read(self.fd, 65536)
            except (BlockingIOError, InterruptedError):
                break
            except OSError as e:
                raise Broken("%s's pseudo-terminal failed: %s" % (self.name, e))
            if not chunk:
                raise Broken("%s's pseudo-terminal was closed" % self.name)
            got += chunk
        return bytes(got)

    def write(self, data):
        try:
            return os.write(self.fd, data)
        except BlockingIOError:
            return 0
        except OSError as e:
            raise Broken("%s's pseudo-terminal failed: %s" % (self.name, e))

    def request(self, timeout):
        """Writes one cursor query and returns the seconds until the whole answer was
        read, or None when none came within `timeout`."""
        self.drain()
        sent = time.monotonic()
        while not self.write(QUERY):
            if time.monotonic() - sent > timeout:
                return None
            select.select([], [self.fd], [], 0.01)
        sent = time.monotonic()
        got = bytearray()
        while True:
            left = sent + timeout - time.monotonic()
            if left <= 0:
                return None
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                got += self.drain()
                if CPR.search(got):
                    return time.monotonic() - sent


# --- measuring ---------------------------------------------------------------------


def cpu_seconds(pid):
    """CPU time the process has used, all its threads (ended ones too), to the
    nanosecond: read from the process's CPU clock, since the 10 ms ticks of /proc would
    make a figure at rest over ten seconds no finer than 0.1 %."""
    return time.clock_gettime(((~pid) << 3) | 2)  # the clock id of a process's CPU time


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


def machine_busy_seconds():
    """CPU seconds the whole machine has spent not idle, summed over its cores."""
    with open("/proc/stat") as f:
        fields = [int(v) for v in f.readline().split()[1:]]
    idle = fields[3] + fields[4]  # idle and iowait
    return (sum(fields[:8]) - idle) / procstat.TICKS


class Phase:
    """CPU of every process of the run, and of the whole machine, over one phase. Each
    process can be stopped on its own (a terminal whose stream is done)."""

    def __init__(self, pids):
        self.meters = {key: CpuMeter(pid) for key, pid in pids.items()}
        self.busy0 = machine_busy_seconds()
        self.wall0 = time.monotonic()

    def stop(self, *keys):
        for key in keys or self.meters:
            meter = self.meters[key]
            if not hasattr(meter, "percent"):
                try:
                    meter.stop()
                except OSError:
                    raise Broken("%s ended during the run" % key)
        if not keys:
            self.wall = time.monotonic() - self.wall0
            busy = machine_busy_seconds() - self.busy0
            ours = sum(m.cpu for m in self.meters.values())
            self.others = 100.0 * (busy - ours) / self.wall

    def __getitem__(self, key):
        return self.meters[key].percent


def pace(lines, stream, queries, phase, grace=10.0):
    """Writes the stream to every line at the line rate and reads the answers. A
    terminal's CPU meters stop when its stream is out and its last query answered.
    Returns, per line, the latency of each answer (answers come in the order of the
    queries) and the seconds until the last byte was written."""
    start = time.monotonic()
    state = {line.name: {"sent": 0, "next": 0, "asked": [], "answered": [], "got": bytearray(),
                         "written": None, "done": False} for line in lines}
    while not all(s["done"] for s in state.values()):
        now = time.monotonic()
        due = min(len(stream), int((now - start) * RATE))
        for line in lines:
            s = state[line.name]
            if s["sent"] < due:
                s["sent"] += line.write(stream[s["sent"]:due])
                if s["sent"] == len(stream):
                    s["written"] = time.monotonic() - start
            while s["next"] < len(queries) and s["sent"] >= queries[s["next"]]:
                s["asked"].append(now)
                s["next"] += 1
        ready, _, _ = select.select([line.fd for line in lines], [], [], 0.005)
        for line in lines:
            if line.fd not in ready:
                continue
            s = state[line.name]
            s["got"] += line.drain()
            answers = list(CPR.finditer(s["got"]))
            if answers:
                s["answered"] += [time.monotonic()] * len(answers)
                del s["got"][:answers[-1].end()]
        for line in lines:
            s = state[line.name]
            if not s["done"] and s["sent"] == len(stream) and len(s["answered"]) >= len(queries):
                phase.stop(line.name, line.name + " X server")
                s["done"] = True
        if time.monotonic() - start > len(stream) / RATE + grace:
            break  # the stream is out; answers that have not come by now will not
    for line in lines:
        if not state[line.name]["done"]:
            phase.stop(line.name, line.name + " X server")
    phase.stop()
    return {name: {"latencies": [a - q for a, q in zip(s["answered"], s["asked"])],
                   "answers": len(s["answered"]), "written": s["written"]}
            for name, s in state.items()}


# --- the terminals -----------------------------------------------------------------


def construct(cls, started, *args, **kwargs):
    """An object of the harness whose constructor starts processes; when the constructor
    fails half-way, what it started is ended before the error goes on (through
    `started`, which stops the half-built object)."""
    obj = cls.__new__(cls)
    try:
        obj.__init__(*args, **kwargs)
    except BaseException:
        started(obj)
        raise
    return obj


def start_desktop():
    """A Desktop; on a busy machine openbox can miss the harness's time limit, so a
    second attempt is made before the run counts as broken."""
    for attempt in (1, 2):
        try:
            return construct(harness.Desktop, stop_desktop)
        except (RuntimeError, TimeoutError) as e:
            if attempt == 2:
                raise Broken("the X server or its window manager did not start: %s" % e)


def stop_desktop(desktop):
    if hasattr(desktop, "procs"):
        desktop.clipboard_owners = getattr(desktop, "clipboard_owners", [])
        desktop.stop()


def start_lumenwick(desktop):
    return construct(harness.Lumenwick, lambda t: hasattr(t, "proc") and t.kill(), desktop,
                     env={"ALSA_CONFIG_PATH": harness.SILENT_ALSA})


def connect(term, device):
    port = "%s:%d" % (device.path, BAUD)
    term.connect(port)
    term.wait_title(port + "   " + harness.OFFLINE_CAPTION)
    term.activate()


class Xterm:
    """xterm in slave mode on the master side of a pseudo-terminal; the script keeps the
    slave side as the device. Its print-screen command writes the screen's text to a
    file, which is how the screen is read back."""

    def __init__(self, desktop):
        self.desktop = desktop
        self.screen_file = os.path.join(desktop.workdir, "xterm-screen.txt")
        master, self.slave = os.openpty()
        tty.setraw(self.slave)
        with open(os.path.join(desktop.workdir, "xterm.log"), "w") as log:
            self.proc = subprocess.Popen(
                ["xterm", "-geometry", "80x24", "-title", XTERM_TITLE,
                 "-S%s/%d" % (os.ttyname(self.slave), master),
                 "-xrm", "*printerCommand: cat > " + self.screen_file, "-xrm", "*printAttributes: 0"],
                pass_fds=[master], env=desktop.env, stdin=subprocess.DEVNULL,
                stdout=subprocess.DEVNULL, stderr=log)
        os.close(master)
        self.line = Line("xterm", self.slave)
        # In slave mode xterm first announces its window's id on the line.
        announced = bytearray()
        deadline = time.monotonic() + 20
        while not announced.endswith(b"\n"):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                raise Broken("xterm did not start (see %s)" % os.path.join(desktop.workdir, "xterm.log"))
            select.select([self.slave], [], [], 0.1)
            announced += self.line.drain()
        self.window = int(harness.wait_until(
            lambda: desktop.xdotool("search", "--onlyvisible", "--name", "^%s$" % XTERM_TITLE).split(),
            10, "the xterm window")[0])
        desktop.xdotool("windowactivate", "--sync", self.window)
        harness.wait_until(lambda: desktop.xdotool("getactivewindow").strip() == str(self.window), 5,
                           "the xterm window to be active")

    def screen_text(self):
        if os.path.exists(self.screen_file):
            os.remove(self.screen_file)
        self.line.write(b"\x1b[i")  # print the screen

        def printed():
            if os.path.exists(self.screen_file):
                with open(self.screen_file, encoding="latin-1") as f:
                    text = f.read()
                if text.count("\n") >= 24:
                    return text
            return None
        return harness.wait_until(printed, 10, "xterm's printed screen")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        os.close(self.slave)


# --- the report --------------------------------------------------------------------


def cpu_sum(phase, name):
    own, server = phase[name], phase[name + " X server"]
    return "%.2f + %.2f = %.2f" % (own, server, own + server)


def ms(values):
    if not values:
        return "none answered"
    return "%.1f / %.1f" % (1000 * statistics.median(values), 1000 * max(values))


def mib(kb):
    return "%.1f" % (kb / 1024.0)


def table(rows):
    width = max(len(r[0]) for r in rows) + 2
    cells = [max(len(r[1 + i]) for r in rows if len(r) > 1) for i in range(len(NAMES))]
    out = []
    for row in rows:
        if len(row) == 1:
            out.append(row[0])
        else:
            out.append(row[0].ljust(width) + "  ".join(c.ljust(cells[i]) for i, c in enumerate(row[1:])).rstrip())
    return "\n".join(out)


def loadavg():
    return "%.2f %.2f %.2f" % os.getloadavg()


def revision(binary):
    """The revision of the checkout the binary's build folder was configured from (the
    binary may come from another checkout than this script)."""
    source = HERE
    cache = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(binary))), "CMakeCache.txt")
    try:
        with open(cache) as f:
            for line in f:
                if line.startswith("CMAKE_HOME_DIRECTORY:"):
                    source = line.split("=", 1)[1].strip()
    except OSError:
        pass
    try:
        done = subprocess.run(["git", "-C", source, "describe", "--always", "--dirty"], capture_output=True,
                              text=True, timeout=5)
        return done.stdout.strip() or "unknown"
    except (OSError, subprocess.TimeoutExpired):
        return "unknown"


def run(args):
    rng = random.Random(6)
    stream, lines, queries = make_stream(args.stream_seconds)
    print("Lumenwick beside xterm, each on an X server of its own (Xvfb + openbox); %s mode" %
          ("short" if args.short else "full"), flush=True)
    print("Lumenwick: %s (revision %s); xterm: %s" % (harness.lumenwick_binary(), revision(harness.lumenwick_binary()),
          subprocess.run(["xterm", "-version"], capture_output=True, text=True).stdout.strip()), flush=True)
    print("machine: %d cores, load average at start %s" % (os.cpu_count(), loadavg()), flush=True)

    desktops, term, device, xterm = [], None, None, None
    try:
        desktops.append(start_desktop())
        desktops.append(start_desktop())
        term = start_lumenwick(desktops[0])
        device = harness.Device()
        connect(term, device)
        xterm = construct(Xterm, lambda x: hasattr(x, "proc") and x.stop(), desktops[1])
        for desktop in desktops:  # the pointer rests away from both windows
            desktop.move_pointer(desktop.width - 1, desktop.height - 1)
        lumenwick_line = Line("Lumenwick", device.master)
        pids = {"Lumenwick": term.proc.pid, "Lumenwick X server": desktops[0].procs[0].pid,
                "xterm": xterm.proc.pid, "xterm X server": desktops[1].procs[0].pid,
                "device side": os.getpid(),
                "window manager 1": desktops[0].procs[1].pid, "window manager 2": desktops[1].procs[1].pid}
        time.sleep(2)  # the drawing after start-up is not part of any figure

        print("stream: %d bytes, %d lines of %d columns with colour changes, %d cursor queries, at %d bytes/s "
              "(%d baud) for %.0f s" % (len(stream), len(lines), COLUMNS, len(queries), RATE, BAUD,
                                        len(stream) / RATE), flush=True)
        streaming = Phase(pids)
        streamed = pace([lumenwick_line, xterm.line], stream, queries, streaming)
        memory = {name: (procstat.memory_kb(pid, "VmRSS"), procstat.memory_kb(pid, "VmHWM"),
                         procstat.memory_kb(server, "VmRSS"))
                  for name, pid, server in (("Lumenwick", pids["Lumenwick"], pids["Lumenwick X server"]),
                                            ("xterm", pids["xterm"], pids["xterm X server"]))}

        print("silent for %.0f s, then idle CPU over %.0f s" % (args.silent_seconds, args.idle_seconds), flush=True)
        time.sleep(args.silent_seconds)
        resting = Phase(pids)
        time.sleep(args.idle_seconds)
        resting.stop()

        print("%d cursor reports from each idle terminal" % args.requests, flush=True)
        requesting = Phase(pids)
        latencies = {name: [] for name in NAMES}
        for _ in range(args.requests):
            for line in (lumenwick_line, xterm.line):
                took = line.request(timeout=2.0)
                if took is not None:
                    latencies[line.name].append(took)
                time.sleep(0.25 + rng.uniform(0, 0.25))  # at random phases of the terminal's timers
        requesting.stop()

        for name, alive in (("Lumenwick", term.running()), ("xterm", xterm.proc.poll() is None)):
            if not alive:
                raise Broken("%s ended during the run" % name)
        screens = {"Lumenwick": term.screen_text().split("\n"), "xterm": xterm.screen_text().split("\n")}
    finally:
        if term:
            term.kill()
        if device:
            device.close()
        if xterm:
            xterm.stop()
        for desktop in desktops:
            desktop.stop()

    def both(f):
        return [f(name) for name in NAMES]

    rows = [
        ("", "Lumenwick", "xterm"),
        ("CPU at the line rate, % of a core, own + X server", *both(lambda n: cpu_sum(streaming, n))),
        ("  stream written in, s (%.1f at the line rate)" % (len(stream) / RATE),
         *both(lambda n: "%.1f" % streamed[n]["written"] if streamed[n]["written"] else "not all written")),
        ("  cursor queries in the stream answered",
         *both(lambda n: "%d of %d" % (streamed[n]["answers"], len(queries)))),
        ("  their answers after the query, ms, median / worst", *both(lambda n: ms(streamed[n]["latencies"]))),
        ("  screen at the end = the last 24 lines sent",
         *both(lambda n: "yes" if screens[n][:24] == lines[-24:] else "NO")),
        ("resident memory after the stream, MiB, VmRSS / VmHWM",
         *both(lambda n: "%s / %s" % (mib(memory[n][0]), mib(memory[n][1])))),
        ("  its X server, VmRSS, MiB", *both(lambda n: mib(memory[n][2]))),
        ("CPU at rest after %.0f s silent, %%, own + X server" % args.silent_seconds,
         *both(lambda n: cpu_sum(resting, n))),
        ("cursor report on the idle terminal, ms, median / worst", *both(lambda n: ms(latencies[n]))),
        ("  requests answered", *both(lambda n: "%d of %d" % (len(latencies[n]), args.requests))),
    ]
    print()
    print(table(rows))
    print()
    print("the device side (this script) during the stream: %.2f %% of a core; window managers at rest: %.2f, %.2f"
          % (streaming["device side"], resting["window manager 1"], resting["window manager 2"]))
    print("other processes of the machine, %% of a core (of %d): stream %.1f, at rest %.1f, cursor reports %.1f"
          % (100 * os.cpu_count(), streaming.others, resting.others, requesting.others))
    print("load average at the end: %s" % loadavg(), flush=True)
    for name in NAMES:
        if screens[name][:24] != lines[-24:]:
            print("%s's screen at the end:\n%s" % (name, "\n".join(screens[name][:24])))


def main():
    parser = argparse.ArgumentParser(description="Lumenwick beside xterm: CPU at the line rate and at rest, "
                                     "cursor report latency, resident memory.")
    parser.add_argument("--short", action="store_true",
                        help="the CI size: 10 s stream, 15 s silent, 10 s idle, 40 requests")
    parser.add_argument("--stream-seconds", type=float)
    parser.add_argument("--silent-seconds", type=float)
    parser.add_argument("--idle-seconds", type=float)
    parser.add_argument("--requests", type=int)
    parser.add_argument("--lumenwick", help="the binary (default: build/lumenwick/Lumenwick)")
    args = parser.parse_args()
    for name, full, short in (("stream_seconds", 60, 10), ("silent_seconds", 60, 15), ("idle_seconds", 60, 10),
                              ("requests", 100, 40)):
        if getattr(args, name) is None:
            setattr(args, name, short if args.short else full)
    if args.lumenwick:
        os.environ["LUMENWICK_BIN"] = os.path.abspath(args.lumenwick)
    missing = harness.requirements(["xterm"])
    if missing:
        print("besidexterm: cannot run, missing " + ", ".join(missing), file=sys.stderr)
        return 2
    try:
        run(args)
    except (Broken, RuntimeError, TimeoutError, OSError, subprocess.SubprocessError) as e:
        print("besidexterm: the run broke: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
