#!/bin/sh
# Builds the libFuzzer targets with clang and runs each for FUZZ_SECONDS (default 60) over
# its seeds (fuzz/corpus/<name>/) and its dictionary (fuzz/<name>.dict). A crash, a leak,
# a sanitizer report or an input slower than 25 s fails the run; the input is kept as
# build-fuzz/<name>-crash-* (or -timeout-, -leak-, -oom-) and the report in build-fuzz/fuzz-<name>.log.
set -e
cd "$(dirname "$0")/.."
SECONDS_EACH=${FUZZ_SECONDS:-60}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DLUMENWICK_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Only the fuzz targets: the programs themselves are built and tested elsewhere.
targets=""
for src in fuzz/*_fuzz.cpp; do targets="$targets $(basename "$src" .cpp)"; done
cmake --build build-fuzz -j"$(nproc)" --target $targets
failed=""
started=$(date +%s)
for f in build-fuzz/fuzz/*_fuzz; do
  [ -x "$f" ] || continue
  name=$(basename "$f" _fuzz)
  corpus=build-fuzz/corpus-$name
  log=build-fuzz/fuzz-$name.log
  mkdir -p "$corpus"
  if [ -d "fuzz/corpus/$name" ]; then cp -r "fuzz/corpus/$name/." "$corpus"/; fi
  dict=""
  if [ -f "fuzz/$name.dict" ]; then dict="-dict=fuzz/$name.dict"; fi
  echo "-- $name for ${SECONDS_EACH}s"
  status=0
  QT_QPA_PLATFORM=offscreen "$f" $dict -max_total_time="$SECONDS_EACH" -timeout=25 -print_final_stats=1 \
     -artifact_prefix="build-fuzz/$name-" "$corpus" >"$log" 2>&1 || status=$?
  grep -E '^(Done [0-9]+ runs|stat::(number_of_executed_units|new_units_added|peak_rss_mb))' "$log" || true
  if [ "$status" -ne 0 ]; then
    echo "!! $name failed (status $status):"
    grep -v -E '^#[0-9]+' "$log" | tail -n 60
    failed="$failed $name"
  fi
done
echo "-- fuzzing took $(($(date +%s) - started)) s"
if [ -n "$failed" ]; then
  echo "fuzzing found faults in:$failed"
  exit 1
fi
