"""Runs the Python module for the board tests, one call at a time, over pipes.

    python3 pyboard.py <folder of lumenwick.py>

Reads calls from standard input, one a line, as Python expressions over the Terminal's
methods and the module's constants (line(1, 2, 3, 4), querySize(), text(b"abc")).
Answers on standard output, one frame a line:
    W <hex>     the call wrote these bytes to its port
    R           the call reads: the next input line is the terminal's bytes in hex
                (empty when the terminal has said nothing)
    = <repr>    the call is done and returned this
    ! <error>   the call raised this
"""

import sys

sys.path.insert(0, sys.argv[1])
import lumenwick  # noqa: E402


def frame(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


class Port:
    def __init__(self):
        self.pending = b""

    def write(self, data):
        frame("W " + bytes(data).hex())

    def read(self, count):
        if not self.pending:
            frame("R")
            self.pending = bytes.fromhex(sys.stdin.readline().strip())
        data, self.pending = self.pending[:count], self.pending[count:]
        return data


def main():
    port = Port()
    term = lumenwick.Terminal(port)
    names = {name: getattr(term, name) for name in dir(term) if not name.startswith("_")}
    names.update({name: getattr(lumenwick, name) for name in dir(lumenwick) if name.isupper()})
    for line in sys.stdin:
        try:
            result = eval(line, {}, names)
        except Exception as e:  # the test shows it
            frame("! %s: %s" % (type(e).__name__, e))
            continue
        frame("= " + repr(result))


if __name__ == "__main__":
    main()
