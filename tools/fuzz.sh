#!/bin/sh
# Builds the libFuzzer targets with clang and runs each for FUZZ_SECONDS.
set -e
cd "$(dirname "$0")/.."
SECONDS_EACH=${FUZZ_SECONDS:-60}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DLUMENWICK_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j"$(nproc)"
for f in build-fuzz/fuzz/*_fuzz; do
  [ -x "$f" ] || continue
  name=$(basename "$f" _fuzz)
  corpus=build-fuzz/corpus-$name
  mkdir -p "$corpus"
  [ -d fuzz/corpus/$name ] && cp -r fuzz/corpus/$name/. "$corpus"/ 2>/dev/null || true
  dict=""
  [ -f fuzz/$name.dict ] && dict="-dict=fuzz/$name.dict"
  echo "-- $name for ${SECONDS_EACH}s"
  QT_QPA_PLATFORM=offscreen "$f" $dict -max_total_time="$SECONDS_EACH" -print_final_stats=1 \
     -artifact_prefix=build-fuzz/crash-$name- "$corpus" 2>&1 | tail -n 12
done
