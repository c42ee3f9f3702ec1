#!/usr/bin/env python3
"""The benchmarks built without and with the hardening flags, side by side.

    python3 packaging/compare_hardening.py [--rounds N] [--min-time SECONDS]

Builds the benchmark programs twice, RelWithDebInfo like the package:
build-bench-plain/ with -DLUMENWICK_HARDEN=OFF and build-bench-hardened/ with it on
(both kept, so a second run only builds what changed). Then runs each benchmark
program of the two builds in turn, for N rounds, so that both see the same load on a
shared machine, and prints for each benchmark the median CPU time per iteration of
each build and the hardened one's time relative to the plain one. CPU time, not wall
time: on a busy machine the wall time mostly measures the neighbours. Single
benchmarks also move with where the linker happens to place their hot loops: the
whole-layer flood has been seen 25% slower in a plain build with 1000 bytes of
unrelated code linked in front, so read the geometric mean before single lines.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILDS = [("plain", "OFF"), ("hardened", "ON")]
UNIT_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def build(name, harden):
    directory = os.path.join(REPO, "build-bench-" + name)
    subprocess.run(["cmake", "-S", REPO, "-B", directory, "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                    "-DLUMENWICK_TESTS=OFF", "-DLUMENWICK_BENCH=ON", "-DLUMENWICK_HARDEN=" + harden],
                   check=True, stdout=subprocess.DEVNULL)
    sources = sorted(f[:-4] for f in os.listdir(os.path.join(REPO, "bench")) if f.endswith("_bench.cpp"))
    subprocess.run(["cmake", "--build", directory, "-j2", "--target"] + sources, check=True,
                   stdout=subprocess.DEVNULL)
    return directory, sources


def run(program, min_time, out):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    subprocess.run([program, "--benchmark_min_time=%g" % min_time, "--benchmark_out=" + out,
                    "--benchmark_out_format=json"], check=True, env=env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(out) as f:
        report = json.load(f)
    times = {}
    for b in report["benchmarks"]:
        if b.get("run_type", "iteration") == "iteration" and "error_occurred" not in b:
            times.setdefault(b["run_name"] if "run_name" in b else b["name"], []).append(
                b["cpu_time"] * UNIT_NS[b.get("time_unit", "ns")])
    return times


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[1])
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--min-time", type=float, default=0.1)
    args = parser.parse_args()

    dirs = {}
    for name, harden in BUILDS:
        print("building the benchmarks %s ..." % name, flush=True)
        dirs[name], programs = build(name, harden)

    samples = {name: {} for name, _ in BUILDS}
    order = []
    with tempfile.TemporaryDirectory() as scratch:
        for round_number in range(args.rounds):
            print("round %d of %d" % (round_number + 1, args.rounds), flush=True)
            for program in programs:
                for name, _ in BUILDS:
                    out = os.path.join(scratch, "%s-%s.json" % (name, program))
                    for bench, times in run(os.path.join(dirs[name], "bench", program), args.min_time, out).items():
                        if (program, bench) not in order:
                            order.append((program, bench))
                        samples[name].setdefault(bench, []).extend(times)

    width = max(len(bench) for _, bench in order)
    print()
    print("%-*s %14s %14s %9s" % (width, "median CPU time per iteration", "plain", "hardened", "hardened"))
    ratios = []
    last_program = None
    for program, bench in order:
        if program != last_program:
            print("-- " + program)
            last_program = program
        plain = statistics.median(samples["plain"][bench])
        hardened = statistics.median(samples["hardened"][bench])
        ratio = hardened / plain
        ratios.append(ratio)
        print("%-*s %11.1f ns %11.1f ns %+8.1f%%" % (width, bench, plain, hardened, (ratio - 1) * 100))
    print()
    print("geometric mean of hardened / plain over %d benchmarks: %+.1f%%"
          % (len(ratios), (statistics.geometric_mean(ratios) - 1) * 100))
    return 0


if __name__ == "__main__":
    sys.exit(main())
