"""The player's end of a producer socket, for scenarios that want a source's samples exactly and at their own pace."""

import socket
import struct
import time

from . import audio
from .waiting import TIMEOUT

_NEW_CLOCK, _PCM_REQUEST, _TRIGGER, _CLOCK_VALUE = 1, 2, 3, 4
_REQUEST = struct.Struct("<B???IIQQ")
_DATAGRAM = struct.Struct("<QQB7xQQ8x")


def raw_clock_ns():
    return time.clock_gettime_ns(time.CLOCK_MONOTONIC_RAW)


class Puller:
    """Make it with Rig.puller. `pts_ns` advances with each pull; `triggered` is set by wait_for_trigger."""

    def __init__(self, client_name, rate, bits, channels):
        self.rate, self.bits, self.channels = rate, bits, channels
        self.triggered = False
        self.seek(0)
        self._address = f"\0/tmp/{client_name}"
        self._datagrams = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self._datagrams.bind(self._address + "-ipc2")
        self.stream = socket.socket(socket.AF_UNIX)
        self.stream.connect(self._address)
        for channel in (self._datagrams, self.stream):
            channel.settimeout(TIMEOUT)

    @property
    def pts_ns(self):
        return self._base_ns + self._frames * 10**9 // self.rate

    def seek(self, pts_ns):
        self._base_ns, self._frames = pts_ns, 0

    def pull(self, frames):
        """Signed little-endian frames by channels. Raises EOFError when the source has closed the socket."""
        samples, duration = frames * self.channels, frames * (10**9 // self.rate)
        request = _REQUEST.pack(_PCM_REQUEST, True, True, self.triggered, samples, self.bits, duration, self.pts_ns)
        answer = bytearray()
        try:
            self.stream.sendall(request)
            while missing := samples * self.bits // 8 - len(answer):
                if not (part := self.stream.recv(missing)):
                    raise EOFError
                answer += part
        except ConnectionError:
            raise EOFError from None
        self._frames += frames
        return audio.from_pcm(answer, self.bits, self.channels)

    def send_datagram(self, data):
        self._datagrams.sendto(data, self._address + "-ipc1")

    def send_clock(self, player_clock_ns, system_clock_ns=None):
        system_clock_ns = raw_clock_ns() if system_clock_ns is None else system_clock_ns
        self.send_datagram(_DATAGRAM.pack(raw_clock_ns(), 0, _CLOCK_VALUE, player_clock_ns, system_clock_ns))

    def send_new_clock(self):
        """The real player sends this once, right after its first clock value."""
        self.send_datagram(_DATAGRAM.pack(raw_clock_ns(), 0, _NEW_CLOCK, 0, 0))

    def wait_for_trigger(self):
        """Returns the trigger time in ns. The real player would now move its push time there: see `seek`."""
        _sent, _received, kind, time_ns, _ = _DATAGRAM.unpack(self._datagrams.recv(_DATAGRAM.size))
        assert kind == _TRIGGER
        self.triggered = True
        return time_ns

    def close(self):
        self.stream.close()
        self._datagrams.close()
