#!/bin/sh
# Compiles the C library for a Cortex-M0+ at -Os with warnings as errors, and prints
# the size of the object.
#   sh armsize.sh <lumenwick.c> <output folder>
set -e
if ! command -v arm-none-eabi-gcc >/dev/null; then
  echo "arm-none-eabi-gcc is missing: sh tools/setup.sh installs it" >&2
  exit 1
fi
object="$2/lumenwick-cortex-m0plus.o"
arm-none-eabi-gcc -mcpu=cortex-m0plus -mthumb -Os -std=c99 -Wall -Wextra -pedantic -Werror \
  -c "$1" -o "$object"
arm-none-eabi-size "$object"
