#!/bin/sh
# Builds, starts the simulated device and Lumenwick beside it.
set -e
cd "$(dirname "$0")/.."
sh tools/setup.sh
python3 tools/simdevice.py &
SIM=$!
trap 'kill $SIM 2>/dev/null' EXIT INT TERM
sleep 1
echo "In Lumenwick, right-click the screen, choose CONNECT and enter: $(python3 tools/simdevice.py --print-path):115200"
./build/lumenwick/Lumenwick
