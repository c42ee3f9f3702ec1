#!/bin/sh
# Builds and runs every test: the suite, the suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer, the fuzz targets for a bounded time, and the benchmarks
# in a short mode.
set -e
cd "$(dirname "$0")/.."
sh tools/setup.sh

echo "== tests"
(cd build && ctest --output-on-failure -j1)

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DLUMENWICK_SANITIZE=ON -DLUMENWICK_BENCH=OFF >/dev/null
cmake --build build-asan -j"$(nproc)"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
   LSAN_OPTIONS=suppressions=$(pwd)/../tools/lsan.supp:print_suppressions=0 \
   UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
   ctest --output-on-failure -j1 -LE e2e)

echo "== fuzzing"
FUZZ_SECONDS=${FUZZ_SECONDS:-45} sh tools/fuzz.sh

echo "== benchmarks (short mode)"
for b in build/bench/*_bench; do
  [ -x "$b" ] && "$b" --benchmark_min_time=0.05
done
echo "== all tests passed"
