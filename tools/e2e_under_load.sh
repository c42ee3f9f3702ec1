#!/bin/sh
# Runs the end-to-end suite N times while a busy loop keeps one core busy.
#
#   tools/e2e_under_load.sh BUILD_DIR N [LOG_DIR]
#
# Each run is `ctest -L e2e -j1 --output-on-failure` in BUILD_DIR (so the tests find
# that build's binaries, as they do under CTest); its output is kept in LOG_DIR/run-K.log
# (default BUILD_DIR/e2e-under-load-DATE). Prints one line per run, then the failures
# counted per test. The busy loop ends with the script, also on Ctrl+C.
set -u
if [ $# -lt 2 ] || [ $# -gt 3 ] || ! [ "$2" -ge 1 ] 2>/dev/null; then
  echo "usage: $0 BUILD_DIR N [LOG_DIR]" >&2
  exit 2
fi
build=$(cd "$1" && pwd) || exit 2
count=$2
logs=${3:-$build/e2e-under-load-$(date +%Y%m%d-%H%M%S)}
mkdir -p "$logs" && logs=$(cd "$logs" && pwd) || exit 2
echo "logs in $logs"

sh -c 'while :; do :; done' &
busy=$!
trap 'kill $busy 2>/dev/null' EXIT
runs=0
counts() {
  echo "failures per test over $runs run(s):"
  if [ -s "$logs/failed.txt" ]; then sort "$logs/failed.txt" | uniq -c | sort -rn; else echo "  none"; fi
}
trap 'echo interrupted; counts | tee -a "$logs/summary.txt"; exit 130' INT TERM

: > "$logs/failed.txt"
k=1
while [ "$k" -le "$count" ]; do
  start=$(date +%s)
  (cd "$build" && ctest -L e2e -j1 --output-on-failure) > "$logs/run-$k.log" 2>&1
  status=$?
  end=$(date +%s)
  # ctest closes with "The following tests FAILED:" and one "  N - name (Failed)" line each.
  failed=$(awk '/^The following tests FAILED:/ { on = 1; next }
                on && /^[ \t]+[0-9]+ - / { print $3; next } { on = 0 }' "$logs/run-$k.log")
  skipped=$(awk '/^The following tests did not run:/ { on = 1; next }
                 on && /^[ \t]+[0-9]+ - / { print $3; next } { on = 0 }' "$logs/run-$k.log")
  [ -n "$failed" ] && echo "$failed" >> "$logs/failed.txt"
  if [ "$status" -eq 0 ]; then verdict=passed; else verdict=failed; fi
  [ "$status" -ne 0 ] && [ -z "$failed" ] && failed="(ctest exit $status)"
  line="run $k: $verdict $(echo ${failed:--}) $(awk "BEGIN { printf \"%.1f min\", ($end - $start) / 60 }")"
  [ -n "$skipped" ] && line="$line (skipped: $(echo $skipped))"
  echo "$line" | tee -a "$logs/summary.txt"
  runs=$k
  k=$((k + 1))
done
counts | tee -a "$logs/summary.txt"
