"""RTSP and HTTP messages on a socket, in clear or in encrypted frames."""

import itertools
import plistlib
import socket
import struct
from dataclasses import dataclass

from cryptography.hazmat.primitives.ciphers.aead import ChaCha20Poly1305

from rig.waiting import TIMEOUT

PLIST_TYPE = "application/x-apple-binary-plist"
_FRAME_SIZE, _TAG_SIZE = 1024, 16


@dataclass
class Message:
    start_line: str
    headers: dict
    body: bytes

    @property
    def status(self):
        return int(self.start_line.split()[1])

    @property
    def plist(self):
        return plistlib.loads(self.body)


def encode_message(start_line, headers=None, body=b"", plist=None):
    headers = dict(headers or {})
    if plist is not None:
        body, headers["Content-Type"] = plistlib.dumps(plist, fmt=plistlib.FMT_BINARY), PLIST_TYPE
    if body:
        headers["Content-Length"] = len(body)
    lines = [start_line, *(f"{name}: {value}" for name, value in headers.items()), "", ""]
    return "\r\n".join(lines).encode() + body


class _Direction:
    def __init__(self, key):
        self.cipher, self._counter = ChaCha20Poly1305(key), itertools.count()

    def next_nonce(self):
        return struct.pack("<4xQ", next(self._counter))


class RtspConnection:
    """Either end of a connection. Reading raises EOFError once the other end has closed it.
    `frame_sizes` lists the encrypted frames received, by their size on the wire."""

    def __init__(self, connected_socket):
        self.socket = connected_socket
        self.frame_sizes = []
        self._sequence = itertools.count(1)
        self._plain = b""
        self._incoming = self._outgoing = None

    @classmethod
    def connect(cls, host, port):
        return cls(socket.create_connection((host, port), TIMEOUT))

    def encrypt(self, read_key, write_key):
        self._incoming, self._outgoing = _Direction(read_key), _Direction(write_key)

    def request(self, method, url, headers=None, body=b"", plist=None, protocol="RTSP/1.0"):
        headers = {"CSeq": str(next(self._sequence)), **(headers or {})}
        self.send(encode_message(f"{method} {url} {protocol}", headers, body, plist))
        return self.receive()

    def send(self, data):
        self.socket.sendall(self.seal(data) if self._outgoing else data)

    def seal(self, data):
        """The next frames as they go on the wire."""
        frames = b""
        for at in range(0, len(data), _FRAME_SIZE):
            plain = data[at : at + _FRAME_SIZE]
            length = struct.pack("<H", len(plain))
            frames += length + self._outgoing.cipher.encrypt(self._outgoing.next_nonce(), plain, length)
        return frames

    def receive(self):
        while b"\r\n\r\n" not in self._plain:
            self._fill()
        head, self._plain = self._plain.split(b"\r\n\r\n", 1)
        start_line, *lines = head.decode().split("\r\n")
        headers = dict(line.split(": ", 1) for line in lines)
        length = int(headers.get("Content-Length", 0))
        while len(self._plain) < length:
            self._fill()
        body, self._plain = self._plain[:length], self._plain[length:]
        return Message(start_line, headers, body)

    def _fill(self):
        if not self._incoming:
            self._plain += self._read_some(65536)
            return
        length = self._read_exactly(2)
        sealed = self._read_exactly(int.from_bytes(length, "little") + _TAG_SIZE)
        self.frame_sizes.append(len(length + sealed))
        self._plain += self._incoming.cipher.decrypt(self._incoming.next_nonce(), sealed, length)

    def _read_exactly(self, size):
        data = b""
        while len(data) < size:
            data += self._read_some(size - len(data))
        return data

    def _read_some(self, size):
        try:
            if data := self.socket.recv(size):
                return data
        except ConnectionResetError:
            pass
        raise EOFError
