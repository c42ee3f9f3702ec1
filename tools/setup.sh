#!/bin/sh
# Installs what building and testing need (only what is missing) and builds into build/.
set -e
cd "$(dirname "$0")/.."

PACKAGES="build-essential cmake pkg-config qt6-base-dev libx11-dev libasound2-dev libudev-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev clang libclang-rt-14-dev
  xvfb openbox xdotool xclip x11-utils imagemagick fonts-dejavu-core fonts-droid-fallback python3 ncurses-bin
  procps util-linux dpkg-dev desktop-file-utils man-db less xterm tmux bash lintian vim dialog nano mc
  gcc-arm-none-eabi libnewlib-arm-none-eabi rxvt-unicode stterm ser2net python3-serial lrzsz socat"

missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  echo "Installing:$missing"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q $missing
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
