"""A session's audio port, told from others of the sender's host."""

import random
import struct
import threading

import numpy as np

from airplay import media
from airplay.clocks import SECOND, udp_socket
from airplay.device import Device
from airplay.sender import L16, LegacySender
from rig import audio
from rig.network import DEVICE_IP
from rig.waiting import wait_for

LEAD = 5


class Run:
    """Packets in a row from another port of the sender's address, ten a second, until stopped."""

    def __init__(self, port, seed=1):
        rng = random.Random(seed)
        self.first, self.ts, self.sent = rng.randrange(20000, 40000), rng.getrandbits(32), 0
        self._payload = rng.randbytes(1408)
        self._port, self._stop = port, threading.Event()
        self._thread = threading.Thread(target=self._send)
        self._thread.start()

    def _send(self):
        with udp_socket() as sending:
            while not self._stop.is_set():
                seq, ts = (self.first + self.sent) & 0xFFFF, (self.ts + 352 * self.sent) & 0xFFFFFFFF
                header = struct.pack(">BBHII", 0x80, 0x60, seq, ts, 0x5EED)
                sending.sendto(header + self._payload, (DEVICE_IP, self._port))
                self.sent += 1
                self._stop.wait(0.1)

    def stop(self):
        self._stop.set()
        self._thread.join()


def test_what_a_sender_that_names_nothing_sent_before_its_first_sync_is_heard_though_a_run_held_the_port(rig):
    """No RTP-Info in RECORD and no sync packet before its first packets: nothing tells the sender's port from the
    run's until the sync, which comes only at packet 125."""
    device = Device(rig)
    sender = LegacySender(device)
    stream = sender.start(L16)
    run = Run(sender.ports["server"])
    try:
        wait_for(lambda: run.sent >= 8, "the run to be playing")
        signal = media.noise(352 * 250)
        packets = list(stream.pack(media.l16(signal)).values())
        stream.send(packets[:125])
        stream.announce(0, sender.clock.now() + LEAD * SECOND)
        stream.send(packets[125:])
        heard = audio.without_silence(device.listen(LEAD + 4))
    finally:
        run.stop()
    assert np.array_equal(heard, signal)
