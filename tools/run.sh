#!/bin/sh
# Builds, then starts the simulated board and Lumenwick beside it.
set -e
cd "$(dirname "$0")/.."
sh tools/setup.sh
python3 tools/simdevice.py &
SIM=$!
trap 'kill $SIM 2>/dev/null' EXIT INT TERM
sleep 1
echo "Lumenwick starts minimised: raise it from the task bar, right-click its screen,"
echo "choose CONNECT and enter the path printed above followed by :115200."
./build/lumenwick/Lumenwick
