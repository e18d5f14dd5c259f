"""Either end of the speaker-controller link: framed JSON over a Unix socket."""

import json
import socket
import threading

from rig.waiting import TIMEOUT

from zorev.app import Packets

PATH = "/tmp/quarn-controller"


def frame(command, **members):
    text = json.dumps({"command": command, **members}, sort_keys=True).encode()
    return b"\xff\x02" + len(text).to_bytes(2, "big") + text + b"\xff\x03"


class Link:
    def __init__(self, connection):
        self.socket = connection
        self.frames = []
        self.packets = Packets()
        self.expect = self.packets.expect_command
        threading.Thread(target=self._receive, daemon=True).start()

    @classmethod
    def as_controller(cls):
        connection = socket.socket(socket.AF_UNIX)
        connection.connect(PATH)
        return cls(connection)

    @classmethod
    def as_speaker(cls):
        """Starts to listen, and waits for the bridge."""
        with socket.socket(socket.AF_UNIX) as listener:
            listener.bind(PATH)
            listener.listen()
            listener.settimeout(TIMEOUT)
            return cls(listener.accept()[0])

    def send(self, command, **members):
        self.socket.sendall(frame(command, **members))

    def drop(self):
        self.socket.shutdown(socket.SHUT_RDWR)

    def _receive(self):
        """Stops at the first byte that is out of step, so that whatever is expected next fails."""
        stream = self.socket.makefile("rb")
        while (head := stream.read(4)).startswith(b"\xff\x02"):
            text, tail = stream.read(int.from_bytes(head[2:], "big")), stream.read(2)
            if tail != b"\xff\x03":
                return
            self.frames.append(head + text + tail)
            self.packets.append(json.loads(text))
