#!/bin/sh
# Runs every *_bench binary found in a build directory, briefly, so that CI can see the
# figures without spending minutes on them. Builds nothing.
#   bench/run_benchmarks.sh BUILD_DIR [extra benchmark flags...]
set -u
if [ $# -lt 1 ] || [ ! -d "$1" ]; then
    echo "usage: $0 BUILD_DIR [benchmark flags...]" >&2
    exit 2
fi
build=$1
shift
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
found=0
failed=0
for bin in $(find "$build" -type f -name '*_bench' -perm -u+x | sort); do
    found=$((found + 1))
    echo "== $(basename "$bin")"
    if ! "$bin" --benchmark_min_time=0.05 "$@"; then
        echo "== $(basename "$bin") failed" >&2
        failed=$((failed + 1))
    fi
done
if [ "$found" -eq 0 ]; then
    echo "no *_bench binaries in $build" >&2
    exit 1
fi
echo "== $found benchmark programs run, $failed failed"
[ "$failed" -eq 0 ]
