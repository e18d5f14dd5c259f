"""The sending end of an audio stream. Packets are numbered from 0; on the wire both counters wrap almost at once."""

import itertools
import select
import socket
import struct
import time

from cryptography.hazmat.primitives.ciphers.aead import ChaCha20Poly1305

from airplay.clocks import SECOND, ntp_form, udp_socket
from rig.network import DEVICE_IP

RATE = 44100


class Stream:
    _SEQUENCE_BITS = 16

    def __init__(self, device, frames_per_packet, key):
        self.device, self.frames_per_packet, self.key = device, frames_per_packet, key
        self.next_packet = 0
        self._nonces = itertools.count(1)

    def sequence(self, number):
        return (number - 6) % (1 << self._SEQUENCE_BITS)

    def rtp_time(self, number):
        return (number * self.frames_per_packet - 5000) % (1 << 32)

    def pack(self, payloads):
        """The next packets of the stream, by number."""
        first, self.next_packet = self.next_packet, self.next_packet + len(payloads)
        return {number: self._packet(number, payload) for number, payload in enumerate(payloads, first)}

    def _packet(self, number, payload):
        payload_type = 96 << 16 if self._SEQUENCE_BITS == 16 else 0
        header = struct.pack(">III", 0x80 << 24 | payload_type | self.sequence(number), self.rtp_time(number), 0x5EED)
        if not self.key:
            return header + payload
        nonce = struct.pack("<Q", next(self._nonces))
        return header + ChaCha20Poly1305(self.key).encrypt(bytes(4) + nonce, payload, header[4:]) + nonce


class RealtimeStream(Stream):
    """Keeps what it has packed, and resends it on request; `resent` lists the numbers."""

    LATENCY = 11025

    def __init__(self, device, frames_per_packet=352, key=None):
        super().__init__(device, frames_per_packet, key)
        self.resent = []
        self._history = {}
        self._data, self._control = udp_socket(), udp_socket()
        self.control_port = self._control.getsockname()[1]

    def connect(self, data_port, control_port):
        self.data_port, self._their_control_port = data_port, control_port
        self._data.connect((DEVICE_IP, data_port))
        self._control.connect((DEVICE_IP, control_port))

    def pack(self, payloads):
        packets = super().pack(payloads)
        self._history.update({self.sequence(number): (number, packet) for number, packet in packets.items()})
        return packets

    def send(self, packets):
        """In step with the receiver, so that however busy it is no packet is lost by accident."""
        for packet in packets:
            self._data.send(packet)
            self.device.wait_until_read("udp", self.data_port)
            self._serve_requests()

    def announce(self, number, time_ns, marker=True):
        """Says when a packet is due, the latency apart."""
        rtp_time = self.rtp_time(number)
        self._send_control(
            struct.pack(">BBHIQI", 0x90 if marker else 0x80, 212, 4, rtp_time, ntp_form(time_ns), rtp_time)
        )

    def announce_ptp(self, number, time_ns, timeline):
        rtp_time = self.rtp_time(number)
        self._send_control(struct.pack(">BBHIQIQ", 0x90, 215, 6, rtp_time, time_ns, rtp_time, timeline))

    def play(self, payloads, clock, lead=SECOND):
        """Sends in real time, `lead` ahead, with an announcement about once a second."""
        start = clock.now()
        for index, (number, packet) in enumerate(self.pack(payloads).items()):
            due = start + index * self.frames_per_packet * SECOND // RATE
            time.sleep(max(due - clock.now(), 0) / SECOND)
            if index % 125 == 0:
                self.announce(number, due + lead, marker=index == 0)
            self._data.send(packet)
            self._serve_requests()

    def _send_control(self, packet):
        self._control.send(packet)
        self.device.wait_until_read("udp", self._their_control_port)

    def _serve_requests(self):
        while select.select([self._control], [], [], 0)[0]:
            *header, sequence, count = struct.unpack(">BBHHH", self._control.recv(100))
            assert (header, count) == ([0x80, 213, 1], 1)
            number, packet = self._history[sequence]
            self.resent.append(number)
            self._send_control(b"\x80\xd6\x00\x01" + packet)


class BufferedStream(Stream):
    _SEQUENCE_BITS = 24

    def connect(self, data_port):
        self.data_port = data_port
        self.socket = socket.create_connection((DEVICE_IP, data_port))

    def write(self, packets):
        self.socket.sendall(b"".join(struct.pack(">H", len(packet) + 2) + packet for packet in packets))

    def send(self, packets):
        """Returns when the receiver has taken them."""
        self.write(packets)
        # An empty packet, which the receiver reads only when it has dealt with those before it.
        self.socket.sendall(b"\x00\x02")
        self.device.wait_until_read("tcp", self.data_port, self.socket)
