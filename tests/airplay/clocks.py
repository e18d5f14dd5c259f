"""A sender's clock, and the two ways in which a receiver can follow it."""

import select
import socket
import struct
import threading

from rig.network import DEVICE_IP, PEER_IP
from rig.puller import raw_clock_ns
from rig.waiting import EventLog

SECOND = 10**9
_SECONDS_FROM_1900 = 2208988800


def udp_socket(port=0, address=PEER_IP):
    opened = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    opened.bind((address, port))
    return opened


def ntp_form(time_ns):
    return ((time_ns + _SECONDS_FROM_1900 * SECOND) << 32) // SECOND


class Clock:
    """Has nothing in common with the device's clock, and may run fast."""

    timeline = 0

    def __init__(self, ppm=0):
        self._start, self._ppm = raw_clock_ns(), ppm

    def now(self):
        elapsed = raw_clock_ns() - self._start
        return 1_234_567 * SECOND + elapsed + elapsed * self._ppm // 10**6


class TimingServer(Clock):
    """Answers NTP-style timing requests on `port`, once `answering` is set. `asked` is set by the first."""

    def __init__(self, ppm=0, answering=True):
        super().__init__(ppm)
        self._socket = udp_socket()
        self.port = self._socket.getsockname()[1]
        self.asked, self.answering = threading.Event(), threading.Event()
        if answering:
            self.answering.set()
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            request, origin = self._socket.recvfrom(100)
            self.asked.set()
            if self.answering.is_set() and request[:24] == b"\x80\xd2\x00\x07" + bytes(20):
                now = ntp_form(self.now())
                self._socket.sendto(struct.pack(">BBHI8sQQ", 0x80, 211, 7, 0, request[24:], now, now), origin)


def ptp_message(kind, identity, sequence, control, body, interval):
    """A unicast two-step message from port 1 of the clock `identity`."""
    header = struct.pack(
        ">BBHBxHq4xQHHBb", 0x10 | kind, 2, 34 + len(body), 0, 0x0600, 0, identity, 1, sequence, control, interval
    )
    return header + body


def announce_body(identity, priority1):
    quality = struct.pack(">BBH", 248, 0x21, 0x436A)
    dataset = struct.pack(">hxB4sBQHB", 0, priority1, quality, 128, identity, 0, 0xA0)
    return bytes(10) + dataset + struct.pack(">HHQ", 8, 8, identity)


class Grandmaster(Clock):
    """A two-step unicast PTP master that outranks the device. `answered` lists the delay requests that it has served."""

    timeline = 0x0277_00FF_FE00_0001
    _SYNC, _DELAY_REQUEST, _FOLLOW_UP, _DELAY_RESPONSE, _ANNOUNCE = 0, 1, 8, 9, 11
    _INTERVAL = SECOND // 8

    def __init__(self, ppm=0):
        super().__init__(ppm)
        self.answered = EventLog()
        self._event, self._general = udp_socket(319), udp_socket(320)
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        for sequence in range(1 << 16):
            due = self.now() + self._INTERVAL
            self._announce(sequence)
            self._synchronise(sequence)
            while (left := due - self.now()) > 0:
                if select.select([self._event], [], [], left / SECOND)[0]:
                    self._answer(self._event.recv(200))

    def _announce(self, sequence):
        self._send(self._ANNOUNCE, sequence, 5, announce_body(self.timeline, 128), interval=0)

    def _synchronise(self, sequence):
        sent = self._timestamp()
        self._send(self._SYNC, sequence, 0, sent)
        self._send(self._FOLLOW_UP, sequence, 2, sent + bytes.fromhex("0003001c0080c2000001") + bytes(22))

    def _answer(self, message):
        if message[0] & 0xF == self._DELAY_REQUEST:
            sequence = int.from_bytes(message[30:32], "big")
            self._send(self._DELAY_RESPONSE, sequence, 3, self._timestamp() + message[20:30])
            self.answered.append(sequence)

    def _timestamp(self):
        return struct.pack(">HII", 0, *divmod(self.now(), SECOND))

    def _send(self, kind, sequence, control, body, interval=-3):
        channel = self._event if kind < 8 else self._general
        message = ptp_message(kind, self.timeline, sequence, control, body, interval)
        channel.sendto(message, (DEVICE_IP, channel.getsockname()[1]))
