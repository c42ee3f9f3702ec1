#!/bin/sh
# Runs the benchmark programs of two build directories in turn, old then new, for a few
# rounds, and prints each benchmark's old and new CPU time (median over the rounds) and
# the ratio new/old side by side. Taking turns spreads the load of a shared machine over
# both sides alike. Builds nothing.
#   bench/compare.sh OLD_BUILD NEW_BUILD [OLD_NAME=NEW_NAME ...]
# Benchmarks are matched by name, ignoring a "BM_" prefix and the case; a renamed one is
# matched with an OLD_NAME=NEW_NAME pair. ROUNDS (default 3) sets the rounds; BENCH_FLAGS
# adds flags for every run (default --benchmark_min_time=0.2).
set -eu
if [ $# -lt 2 ] || [ ! -d "$1" ] || [ ! -d "$2" ]; then
    echo "usage: $0 OLD_BUILD NEW_BUILD [OLD_NAME=NEW_NAME ...]" >&2
    exit 2
fi
old=$1
new=$2
shift 2
rounds=${ROUNDS:-3}
flags=${BENCH_FLAGS:---benchmark_min_time=0.2}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

programs=""
for bin in $(find "$new" -type f -name '*_bench' -perm -u+x | sort); do
    name=$(basename "$bin")
    oldbin=$(find "$old" -type f -name "$name" -perm -u+x | head -n 1)
    if [ -z "$oldbin" ]; then
        echo "$name: none in $old, left out" >&2
        continue
    fi
    programs="$programs $name"
    round=1
    while [ "$round" -le "$rounds" ]; do
        for side in old new; do
            if [ "$side" = old ]; then b=$oldbin; else b=$bin; fi
            # One repetition per run: the rounds are the repetitions.
            # shellcheck disable=SC2086
            "$b" $flags --benchmark_repetitions=1 --benchmark_out="$out/$name.$side.$round.json" \
                --benchmark_out_format=json >/dev/null 2>&1 || echo "$b: no figures in round $round" >&2
        done
        round=$((round + 1))
    done
done
[ -n "$programs" ] || { echo "no benchmark programs in both $old and $new" >&2; exit 1; }

python3 - "$out" "$@" <<'EOF'
import glob, json, os, statistics, sys

out, pairs = sys.argv[1], sys.argv[2:]
renamed = dict(p.split("=", 1) for p in pairs)
scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}

def key(name):
    name = name[3:] if name.startswith("BM_") else name
    return name.lower()

def times(program, side):
    runs = {}
    for path in sorted(glob.glob(os.path.join(out, f"{program}.{side}.*.json"))):
        try:
            with open(path) as f:
                found = json.load(f).get("benchmarks", [])
        except (OSError, ValueError):
            continue  # the run failed or matched no benchmark
        for b in found:
            if b.get("run_type", "iteration") == "iteration":
                runs.setdefault(b["name"], []).append(b["cpu_time"] * scale[b["time_unit"]])
    return {n: statistics.median(v) for n, v in runs.items()}

def show(ns):
    for unit, factor in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= factor:
            return f"{ns / factor:.3g} {unit}"
    return f"{ns:.3g} ns"

programs = sorted({os.path.basename(p).split(".")[0] for p in glob.glob(os.path.join(out, "*.json"))})
print(f"{'benchmark':<44} {'old':>10} {'new':>10} {'new/old':>8}")
for program in programs:
    old, new = times(program, "old"), times(program, "new")
    if not old and not new:
        continue
    newByKey = {key(n): n for n in new}
    matched = set()
    print(f"== {program}")
    for o in old:
        n = renamed.get(o) or newByKey.get(key(o))
        if n not in new:
            print(f"{o:<44} {show(old[o]):>10} {'-':>10} {'':>8}")
            continue
        matched.add(n)
        label = o if key(o) == key(n) else f"{o} -> {n}"
        print(f"{label:<44} {show(old[o]):>10} {show(new[n]):>10} {new[n] / old[o]:>8.2f}")
    for n in new:
        if n not in matched:
            print(f"{n:<44} {'-':>10} {show(new[n]):>10} {'':>8}")
EOF
