#!/bin/sh
# Builds and runs every test: the suite (unit and end-to-end), the unit tests and the
# fault tests again under AddressSanitizer and UndefinedBehaviorSanitizer, the fuzz
# targets for a bounded time, and the benchmarks in a short mode. Sized for CI: about
# 40 minutes on 2 cores from a fresh clone.
# The load and line-rate tests run shorter here than in full:
#   LUMENWICK_LOAD_MB=50 LUMENWICK_LINERATE_SECONDS=30 sh tools/test.sh
set -e
cd "$(dirname "$0")/.."
started=$(date +%s)
sh tools/setup.sh

echo "== tests"
export LUMENWICK_LOAD_MB="${LUMENWICK_LOAD_MB:-10}"
export LUMENWICK_LINERATE_SECONDS="${LUMENWICK_LINERATE_SECONDS:-10}"
(cd build && ctest --output-on-failure -j1)

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DLUMENWICK_SANITIZE=ON -DLUMENWICK_BENCH=OFF >/dev/null
cmake --build build-asan -j"$(nproc)"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
   LSAN_OPTIONS=suppressions=$(pwd)/../tools/lsan.supp:print_suppressions=0 \
   UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
   ctest --output-on-failure -j1 -LE e2e)

echo "== fault tests against the sanitized program"
# Unplugging, full disks and vanished directories take paths the unit tests reach only
# in part; the real program under the sanitizers must come through them without a
# report (a leak at exit makes the exit status non-zero).
ASAN_OPTIONS=detect_leaks=1 \
LSAN_OPTIONS=suppressions=$(pwd)/tools/lsan.supp:print_suppressions=0 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
LUMENWICK_BIN=$(pwd)/build-asan/lumenwick/Lumenwick BUILD_DIR=$(pwd)/build-asan \
   python3 tests/e2e/test_faults.py

echo "== fuzzing"
FUZZ_SECONDS=${FUZZ_SECONDS:-30} sh tools/fuzz.sh

echo "== benchmarks (short mode)"
ran=0
for b in build/bench/*_bench; do
  if [ -x "$b" ]; then
    "$b" --benchmark_min_time=0.05
    ran=$((ran + 1))
  fi
done
[ "$ran" -gt 0 ] || echo "no benchmarks in build/bench (configured with LUMENWICK_BENCH=OFF?)"
# Lumenwick beside xterm, urxvt and st, each on an X server of its own: the flood rate,
# CPU at the line rate and at rest (beside a minimal Qt window), cursor report latency,
# memory. Figures only; fails only when the run breaks.
python3 bench/besidexterm.py --short --lumenwick build/lumenwick/Lumenwick
# Lumenwick on a board served over the network (ser2net over RFC 2217 and raw TCP, and a
# server of the script's own) beside the same flood and reports on a local line.
python3 bench/network.py --short --lumenwick build/lumenwick/Lumenwick
# A 1 MB file through the session (YMODEM, ZMODEM) beside lrzsz to lrzsz, in one run.
build/bench/transfer_rate 1 3
echo "== all tests passed in $(($(date +%s) - started)) s"
