#!/usr/bin/env python3
"""Lumenwick on a board served over the network beside the same board on a local line,
in one run: the rate at which it takes a 13.3 MB flood, and the time a cursor position
report takes at rest, with Lumenwick connected straight to a pseudo-terminal, to the same
kind of pseudo-terminal served by ser2net over RFC 2217 and over raw TCP, and to a server
the script plays itself (RFC 2217 and raw TCP, with nothing between but the loopback);
printed side by side with each link's ratio to the local one, and beside what ser2net
itself allows here (its rate to a client that only reads, its round trip to a client
that answers at once, with its chardelay off and on).

Every variant is the real program on an X server of its own (Xvfb with openbox, as the
end-to-end tests use); the script plays the board on the master side of each
pseudo-terminal, so the network variants carry the bytes through ser2net on this
machine's loopback address and back. The floods and the reports are those of
bench/besidexterm.py (the same lines, the same query, timed the same way), the variants
in turn in each round. ser2net's own CPU is printed beside the terminal's. Figures are
printed, never judged; the exit status is non-zero only when the run broke.

    python3 bench/network.py            # 5 flood rounds, 100 reports
    python3 bench/network.py --short    # 3 flood rounds, 40 reports
"""

import argparse
import os
import select
import socket
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import besidexterm as bx  # noqa: E402

harness = bx.harness


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listening(port):
    wanted = "0100007F:%04X" % port
    with open("/proc/net/tcp") as table:
        return any(line.split()[1] == wanted and line.split()[3] == "0A" for line in list(table)[1:])


class SocketLine(bx.Line):
    """The far end of a network link played by the script itself: an accepted socket."""

    def __init__(self, name, sock):
        self.sock = sock
        super().__init__(name, sock.fileno())


class Variant(bx.Program):
    """Lumenwick connected to a board: straight to a pseudo-terminal (kind "pty"), to a
    pseudo-terminal served by ser2net ("ser2net"), or to a server the script plays itself
    ("own": no program between the script and the terminal but the kernel's loopback)."""

    def __init__(self, desktop, name, kind, scheme, workdir, chardelay=False):
        super().__init__(desktop)
        self.name = name
        self.server = None
        self.device = None
        self.listener = None
        self.term = bx.construct(harness.Lumenwick, lambda t: hasattr(t, "proc") and t.kill(), desktop,
                                 env={"ALSA_CONFIG_PATH": harness.SILENT_ALSA})
        self.proc = self.term.proc
        self.window = self.term.window
        if kind == "pty":
            self.device = harness.Device()
            entry = "%s:%d" % (self.device.path, bx.BAUD)
            self.term.connect(entry)
            self.line = bx.Line(self.name, self.device.master)
        elif kind == "ser2net":
            self.device = harness.Device()
            port = free_port()
            self.server = start_ser2net(workdir, name, scheme, port, self.device.path, chardelay)
            entry = "%s://127.0.0.1:%d" % (scheme, port) + (":%d" % bx.BAUD if scheme == "rfc2217" else "")
            self.term.connect(entry)
            self.line = bx.Line(self.name, self.device.master)
        else:
            self.listener = socket.socket()
            self.listener.bind(("127.0.0.1", 0))
            self.listener.listen(1)
            entry = "%s://127.0.0.1:%d" % (scheme, self.listener.getsockname()[1]) + (
                ":%d" % bx.BAUD if scheme == "rfc2217" else "")
            self.term.connect(entry)
            self.listener.settimeout(10)
            sock, _ = self.listener.accept()
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            if scheme == "rfc2217":
                # A Telnet server that takes BINARY both ways and nothing more.
                sock.sendall(bytes([255, 253, 0, 255, 251, 0]))
            self.line = SocketLine(self.name, sock)
        self.term.wait_title(entry + "   " + harness.OFFLINE_CAPTION)
        self.term.activate()

    def pids(self):
        pids = {self.name: self.pid, self.name + " X": self.server_pid}
        if self.server:
            pids[self.name + " ser2net"] = self.server.pid
        return pids

    def stop(self):
        if hasattr(self, "term"):
            self.term.kill()
        if self.server and self.server.poll() is None:
            self.server.terminate()
            self.server.wait(5)
        if getattr(self, "device", None):
            self.device.close()
        if getattr(self, "line", None) and isinstance(self.line, SocketLine):
            self.line.sock.close()
        if self.listener:
            self.listener.close()


def start_ser2net(workdir, name, scheme, port, device, chardelay):
    config = os.path.join(workdir, name.replace(" ", "-") + "-ser2net.yaml")
    accepter = ("telnet(rfc2217),tcp" if scheme == "rfc2217" else "tcp") + ",127.0.0.1,%d" % port
    with open(config, "w") as f:
        f.write("%%YAML 1.1\n---\nconnection: &board\n  accepter: %s\n  connector: serialdev,%s,%dn81,local\n"
                "  options:\n    chardelay: %s\n" % (accepter, device, bx.BAUD, "true" if chardelay else "false"))
    server = subprocess.Popen(["ser2net", "-n", "-d", "-c", config], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    harness.wait_until(lambda: listening(port), 10, "ser2net listening")
    return server


def ser2net_floor(workdir, data, requests, chardelay):
    """What ser2net itself allows on this machine: the flood's rate to a client that only
    reads, and the round trip of a report to a client that answers at once."""
    device = harness.Device()
    port = free_port()
    server = start_ser2net(workdir, "floor", "tcp", port, device.path, chardelay)
    try:
        sock = socket.create_connection(("127.0.0.1", port))
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        time.sleep(0.3)
        got = [0]

        def reader():
            while got[0] < len(data):
                chunk = sock.recv(1 << 20)
                if not chunk:
                    break
                got[0] += len(chunk)

        thread = threading.Thread(target=reader)
        start = time.monotonic()
        thread.start()
        view = memoryview(data)
        written = 0
        os.set_blocking(device.master, True)
        while written < len(view):
            written += os.write(device.master, view[written:written + bx.FLOOD_PIECE])
        thread.join(120)
        rate = len(data) / (time.monotonic() - start) / bx.MB
        os.set_blocking(device.master, False)
        trips = []
        for _ in range(requests):
            start = time.monotonic()
            os.write(device.master, bx.QUERY)
            seen = b""
            while len(seen) < len(bx.QUERY):
                seen += sock.recv(64)
            sock.sendall(b"\x1b[1;1R")
            answer = b""
            while len(answer) < 6:
                select.select([device.master], [], [], 1)
                answer += os.read(device.master, 64)
            trips.append((time.monotonic() - start) * 1000)
            time.sleep(0.05)
        sock.close()
        return rate, statistics.median(trips)
    finally:
        server.terminate()
        server.wait(5)
        device.close()


def run(args):
    data, lines = bx.make_flood(args.flood_mb * bx.MB)
    variants = []
    desktops = []
    kinds = (("local pty", "pty", None), ("ser2net rfc2217", "ser2net", "rfc2217"),
             ("ser2net tcp", "ser2net", "tcp"), ("own rfc2217", "own", "rfc2217"), ("own tcp", "own", "tcp"))
    try:
        for name, kind, scheme in kinds:
            desktop = bx.start_desktop()
            desktops.append(desktop)
            variants.append(bx.construct(Variant, lambda v: v.stop(), desktop, name, kind, scheme, desktop.workdir))
        rates = {v.name: [] for v in variants}
        cpu = {v.name: [] for v in variants}
        served = {v.name: [] for v in variants}
        for r in range(args.rounds):
            for v in variants:
                phase, result = bx.flood(v, data, lines[-1], v.pids(), args.flood_limit)
                ok = result["seconds"] and result["answer"] == result["expected"]
                if not ok:
                    print("round %d, %s: no answer or a wrong one (%r, expected %r)"
                          % (r + 1, v.name, result["answer"], result.get("expected")), flush=True)
                    continue
                rates[v.name].append(len(data) / result["seconds"] / bx.MB)
                cpu[v.name].append(phase[v.name] + phase[v.name + " X"])
                if v.server:
                    served[v.name].append(phase[v.name + " ser2net"])
                time.sleep(0.5)
        reports = {v.name: [] for v in variants}
        for _ in range(args.requests):
            for v in variants:
                seconds = v.line.request(2.0)
                if seconds is not None:
                    reports[v.name].append(seconds * 1000)
            time.sleep(0.05)
        floors = [(d, ser2net_floor(desktops[0].workdir, data, args.requests, d)) for d in (False, True)]
        local = statistics.median(rates["local pty"]) if rates["local pty"] else None
        print("\nLumenwick, %.1f MB flood (%d rounds) and %d cursor reports at rest, in one run "
              "(ser2net with chardelay off, as for a console)" % (len(data) / bx.MB, args.rounds, args.requests))
        print("%-16s %8s %16s %9s %12s %10s %10s %8s" % ("link", "MB/s", "(min-max)", "to local", "own+X CPU %",
                                                         "ser2net %", "report ms", "(p90)"))
        for v in variants:
            rs, rep = rates[v.name], sorted(reports[v.name])
            median = statistics.median(rs) if rs else None
            print("%-16s %8s %16s %9s %12s %10s %10s %8s" % (
                v.name,
                "%.2f" % median if median else "-",
                "(%.2f-%.2f)" % (min(rs), max(rs)) if rs else "",
                "%.2f" % (median / local) if median and local else "-",
                "%.0f" % statistics.median(cpu[v.name]) if cpu[v.name] else "-",
                "%.0f" % statistics.median(served[v.name]) if served[v.name] else "",
                "%.2f" % statistics.median(rep) if rep else "-",
                "%.2f" % rep[int(len(rep) * 0.9)] if rep else ""))
        for chardelay, (rate, trip) in floors:
            print("%-16s %8.2f %16s %9s %12s %10s %10.2f   (a client that only reads, and answers at once)"
                  % ("ser2net alone" + (" cd" if chardelay else ""), rate, "", "", "", "", trip))
        print("(\"ser2net alone cd\": with ser2net's default chardelay, which holds the port's bytes for a "
              "moment to send them in fewer packets)")
        return 0
    finally:
        for v in variants:
            v.stop()
        for d in desktops:
            bx.stop_desktop(d)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--short", action="store_true", help="3 flood rounds, 40 reports")
    parser.add_argument("--lumenwick", help="the Lumenwick binary (default: the one the end-to-end tests find)")
    parser.add_argument("--flood-mb", type=float, default=bx.FLOOD_BYTES / bx.MB)
    parser.add_argument("--flood-limit", type=float, default=120.0)
    args = parser.parse_args()
    args.rounds = 3 if args.short else 5
    args.requests = 40 if args.short else 100
    if args.lumenwick:
        os.environ["LUMENWICK_BIN"] = os.path.abspath(args.lumenwick)
    try:
        return run(args)
    except bx.Broken as e:
        print("the run broke: %s" % e, flush=True)
        return 1


if __name__ == "__main__":
    sys.exit(main())
