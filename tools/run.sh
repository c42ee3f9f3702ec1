#!/bin/sh
# Builds, then starts the simulated board and Lumenwick beside it.
#   sh tools/run.sh                          installs what is missing and builds into build/ first
#   LUMENWICK_BUILD=DIR sh tools/run.sh      runs the Lumenwick already built in DIR, without set-up
# Without a configuration file of the user's, Lumenwick starts from one of this script's
# own (DIR/run-config/Lumenwick.cfg) that remembers the board, so one key connects.
set -e
if [ -n "${LUMENWICK_BUILD:-}" ]; then
  build=$(cd "$LUMENWICK_BUILD" && pwd)
  cd "$(dirname "$0")/.."
else
  cd "$(dirname "$0")/.."
  sh tools/setup.sh
  build=$(pwd)/build
fi
program=$build/lumenwick/Lumenwick
if [ ! -x "$program" ]; then
  echo "run.sh: no Lumenwick in $build" >&2
  exit 1
fi

# The board's own default path, given to it so that this script knows it too.
if [ -n "${XDG_RUNTIME_DIR:-}" ]; then
  link=$XDG_RUNTIME_DIR/lumenwick-sim
else
  link=/tmp/lumenwick-sim-$(id -un)
fi
python3 tools/simdevice.py --link "$link" &
board=$!
# Closing Lumenwick ends the board; Ctrl+C reaches both (and this script) directly.
end_board() {
  kill "$board" 2>/dev/null || true
  wait "$board" 2>/dev/null || true
}
trap end_board EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
tries=0
while [ ! -L "$link" ]; do
  tries=$((tries + 1))
  if [ "$tries" -gt 100 ] || ! kill -0 "$board" 2>/dev/null; then
    echo "run.sh: the simulated board did not start" >&2
    exit 1
  fi
  sleep 0.1
done

# Where Lumenwick looks for its configuration.
user_config=${XDG_CONFIG_HOME:-${HOME:-}/.config}/Lumenwick.cfg
config_home=""
remembered=""
if [ ! -e "$user_config" ]; then
  config_home=$build/run-config
  mkdir -p "$config_home"
  if [ ! -e "$config_home/Lumenwick.cfg" ]; then
    # The board as the last port; the sizes of 0 leave Lumenwick its own default font
    # size and cell; white text, dimming enabled, bell volume 50. noclobber: never
    # over a file that appeared meanwhile.
    (set -C; printf 'v3\n%s\n115200\nMonospace\n0\n0\n0\n7\n0\n50\n' "$link" >"$config_home/Lumenwick.cfg") 2>/dev/null || true
  fi
  remembered=$(sed -n 2p "$config_home/Lumenwick.cfg" 2>/dev/null || true)
fi

echo
echo "Lumenwick starts minimised: click it in the task bar to bring it up."
if [ "$remembered" = "$link" ]; then
  echo "It remembers the simulated board, so one key connects:"
  echo "  Ctrl+Space in its window, or"
  echo "  right-click its black screen, choose CONNECT and press Enter (it offers $link:115200)."
else
  echo "Right-click its black screen, choose CONNECT and enter $link:115200"
fi
echo "Then type help and Enter. Closing Lumenwick, or Ctrl+C here, ends the board too."
if [ -n "$config_home" ]; then
  XDG_CONFIG_HOME=$config_home "$program"
else
  "$program"
fi
