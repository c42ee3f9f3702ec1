#!/usr/bin/python3
"""An RFC 2217 server for tests: pyserial's port manager in front of a loop-back port, so
every byte the client sends comes back to it, and every setting that reaches the port
(rate, framing, DTR, RTS, break) is printed on stdout as one line ("baud 115200",
"dtr 0", "break 1"). Listens on 127.0.0.1 at the port given, or a free one; prints
"listening PORT" once it does. Serves one client at a time, for as long as it runs."""
import socket
import sys
import threading
import time

import serial
import serial.rfc2217
from serial.urlhandler import protocol_loop


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


class RecordingLoop(protocol_loop.Serial):
    def _reconfigure_port(self):
        super()._reconfigure_port()
        say("config {} {}{}{} rtscts={} xonxoff={}".format(
            self._baudrate, self._bytesize, self._parity, self._stopbits, int(self._rtscts), int(self._xonxoff)))

    def _update_dtr_state(self):
        say("dtr {}".format(int(self._dtr_state)))

    def _update_rts_state(self):
        say("rts {}".format(int(self._rts_state)))

    def _update_break_state(self):
        say("break {}".format(int(self._break_state)))


class Writer:
    """What the port manager writes its answers through."""

    def __init__(self, connection):
        self.connection = connection
        self.lock = threading.Lock()

    def write(self, data):
        with self.lock:
            self.connection.sendall(data)


def serve(connection, port):
    writer = Writer(connection)
    manager = serial.rfc2217.PortManager(port, writer)
    alive = [True]

    def to_client():
        while alive[0]:
            data = port.read(port.in_waiting or 1)
            if data:
                try:
                    writer.write(b"".join(manager.escape(data)))
                except OSError:
                    break
            manager.check_modem_lines()

    reader = threading.Thread(target=to_client, daemon=True)
    reader.start()
    try:
        while True:
            data = connection.recv(4096)
            if not data:
                break
            port.write(b"".join(manager.filter(data)))
    except OSError:
        pass
    alive[0] = False
    reader.join()
    connection.close()
    say("closed")


def main():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", int(sys.argv[1]) if len(sys.argv) > 1 else 0))
    listener.listen(1)
    say("listening {}".format(listener.getsockname()[1]))
    port = RecordingLoop(None)
    port.port = "loop://"
    port.timeout = 0.02
    port.open()
    while True:
        connection, _ = listener.accept()
        connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        say("client")
        serve(connection, port)


if __name__ == "__main__":
    main()
