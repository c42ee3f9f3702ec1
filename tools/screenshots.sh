#!/bin/sh
# Takes the user guide's screenshots, docs/screenshots/lumenwick.png and portwatch.png:
# each program from the build directory in a real window under Xvfb with openbox.
# Lumenwick is connected to a pseudo-terminal whose other end plays a small device
# that sends text, colours and graphics commands.
#   sh tools/screenshots.sh [build-dir]        (default: build)
# Needs xvfb, openbox, xdotool, x11-utils, imagemagick and python3.
set -e
cd "$(dirname "$0")/.."
BUILD=${1:-build}
OUT=docs/screenshots
LUMENWICK=$BUILD/lumenwick/Lumenwick
PORTWATCH=$BUILD/portwatch/portwatch
for exe in "$LUMENWICK" "$PORTWATCH"; do
  [ -x "$exe" ] || { echo "no $exe: build first" >&2; exit 1; }
done
mkdir -p "$OUT"

work=$(mktemp -d)
pids=""
cleanup() {
  for p in $pids; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

# A display of our own; Xvfb writes its number to descriptor 3 once it is ready.
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
pids="$!"
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
DISPLAY=:$(cat "$work/display")
export DISPLAY
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
export XDG_RUNTIME_DIR="$work"
openbox >/dev/null 2>&1 &
pids="$pids $!"
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q WINDOW && break
  sleep 0.1
done

# Waits until the window manager has taken the window on (it sets WM_STATE).
managed() {
  for _ in $(seq 100); do
    xprop -id "$1" WM_STATE 2>/dev/null | grep -q 'window state' && return 0
    sleep 0.1
  done
  echo "window $1 was never managed" >&2
  return 1
}

# Saves one window, reduced to a small palette so the picture stays small.
shoot() {
  import -window "$1" "$work/shot.png"
  convert "$work/shot.png" -colors 64 "PNG8:$2"
  echo "wrote $2 ($(wc -c <"$2") bytes)"
}

# --- Lumenwick, connected to a played device ---------------------------------
cat >"$work/device.py" <<'EOF'
import os, sys, time
master, slave = os.openpty()
with open(sys.argv[1] + ".tmp", "w") as f:
    f.write(os.ttyname(slave))
os.rename(sys.argv[1] + ".tmp", sys.argv[1])
while not os.path.exists(sys.argv[2]):
    time.sleep(0.1)

def send(text):
    os.write(master, text.encode("latin-1"))
    time.sleep(0.05)

def gfx(command):
    send("\x10" + command + "\r")


send("\x1b[1;33mweather station\x1b[0m  firmware 2.4, 115200 baud\r\n\r\n")
for hour, temp, ok in ((6, 11.2, 1), (9, 14.8, 1), (12, 19.5, 1), (15, 21.1, 0), (18, 17.4, 1)):
    state = "\x1b[32mok\x1b[0m" if ok else "\x1b[1;31mgust\x1b[0m"
    send(f"{hour:02d}:00  {temp:5.1f} C  {state}\r\n")
send("\r\n\x1b[7m run \x1b[0m  \x1b[36mplot 24h\x1b[0m\r\n> ")
gfx("INK 80,80,80,1")
gfx("LINE 420,40,420,300")
gfx("LINE 420,300,780,300")
gfx("INK 0,255,0,2")
points = [(420 + i * 15, 260 - int(120 * (1 - ((i - 12) / 12) ** 2))) for i in range(25)]
gfx("MOVETO %d,%d" % points[0])
for x, y in points[1:]:
    gfx("DRAWTO %d,%d" % (x, y))
# A fill stops at the pen colour: the sun's outline and its inside share the ink.
gfx("INK 255,200,0,2")
gfx("ARC 690,60,750,120,0,0")
gfx("FILL 720,90")
gfx("INK 255,60,60,2")
for x, y in points[::4]:
    gfx("LINE %d,%d,%d,%d" % (x - 4, y - 4, x + 4, y + 4))
    gfx("LINE %d,%d,%d,%d" % (x - 4, y + 4, x + 4, y - 4))
time.sleep(3600)
EOF
python3 "$work/device.py" "$work/pty" "$work/go" &
pids="$pids $!"
for _ in $(seq 100); do [ -s "$work/pty" ] && break; sleep 0.1; done
pty=$(cat "$work/pty")

mkdir -p "$work/config"
XDG_CONFIG_HOME="$work/config" "$LUMENWICK" >/dev/null 2>&1 &
pid=$!
pids="$pids $pid"
# It starts minimised: raise it. (Qt's helper windows carry the name too, but not the pid.)
win=$(xdotool search --sync --all --pid "$pid" --name Lumenwick | head -n1)
managed "$win"
xdotool windowactivate --sync "$win"
sleep 0.5
# Typed while offline, the keys are shown on the screen.
xdotool type --delay 30 "typed before connecting"
xdotool key --delay 100 alt+Return
# CONNECT from the context menu, then the prompt.
xdotool mousemove --window "$win" 200 200 click 3
sleep 0.5
xdotool key --delay 100 Down Return
sleep 0.8
xdotool key ctrl+a
xdotool type --delay 20 "$pty:115200"
xdotool key Return
sleep 0.5
touch "$work/go"
sleep 4
xdotool mousemove 0 0
sleep 0.6
shoot "$win" "$OUT/lumenwick.png"

# --- portwatch ----------------------------------------------------------------
"$PORTWATCH" >/dev/null 2>&1 &
pid=$!
pids="$pids $pid"
win=$(xdotool search --sync --all --pid "$pid" --name 'devices :' | head -n1)
managed "$win"
xdotool windowactivate --sync "$win"
sleep 1
shoot "$win" "$OUT/portwatch.png"
