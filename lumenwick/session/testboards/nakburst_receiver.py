#!/usr/bin/python3
"""An XMODEM receiver of the kind a boot ROM has, for tests: on its line (standard input
and output, a pseudo-terminal) it sends a burst of 15 NAKs before its first real request,
and another burst after block 3 (as a ROM busy writing flash does), then receives the file
with the plain checksum, 128-byte blocks, into the path given. With --cancel-after N it
cancels (CAN CAN ...) once it has N blocks, as a receiver whose user gave up does. Exits 0
when the file came whole (EOT), 1 otherwise."""
import os
import sys
import termios
import time
import tty

SOH, EOT, ACK, NAK, CAN = 0x01, 0x04, 0x06, 0x15, 0x18


def main():
    fd_in, fd_out = 0, 1
    if os.isatty(fd_in):
        tty.setraw(fd_in)
    args = sys.argv[1:]
    cancel_after = None
    if args[0] == "--cancel-after":
        cancel_after = int(args[1])
        args = args[2:]
    out = open(args[0], "wb")
    buffered = bytearray()

    def read(count, timeout=10.0):
        deadline = time.monotonic() + timeout
        while len(buffered) < count:
            if time.monotonic() > deadline:
                return None
            import select
            ready, _, _ = select.select([fd_in], [], [], 0.1)
            if ready:
                chunk = os.read(fd_in, 4096)
                if not chunk:
                    return None
                buffered.extend(chunk)
        data = bytes(buffered[:count])
        del buffered[:count]
        return data

    os.write(fd_out, bytes([NAK]) * 15)  # the ROM's burst, before it settles
    time.sleep(0.2)
    expected = 1
    burst_done = False
    while True:
        head = read(1, 15)
        if head is None:
            return 1
        if head[0] == EOT:
            os.write(fd_out, bytes([ACK]))
            out.close()
            return 0
        if head[0] == CAN:
            return 1
        if head[0] != SOH:
            continue
        rest = read(131)
        if rest is None:
            return 1
        number, complement, payload, checksum = rest[0], rest[1], rest[2:130], rest[130]
        if number != (255 - complement) or sum(payload) % 256 != checksum:
            os.write(fd_out, bytes([NAK]))
            continue
        if number == expected % 256:
            if expected == 3 and not burst_done:
                # Busy: the block is asked for again, fifteen times over, before it is taken.
                burst_done = True
                os.write(fd_out, bytes([NAK]) * 15)
                continue
            out.write(payload)
            expected += 1
            if cancel_after is not None and expected > cancel_after:
                os.write(fd_out, bytes([CAN]) * 8)
                return 1
        os.write(fd_out, bytes([ACK]))


if __name__ == "__main__":
    saved = termios.tcgetattr(0) if os.isatty(0) else None
    try:
        status = main()
    finally:
        if saved:  # the board's shell gets its terminal back as it was
            termios.tcsetattr(0, termios.TCSADRAIN, saved)
    sys.exit(status)
