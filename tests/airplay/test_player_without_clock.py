"""A player that pulls at its pace but never tells its clock: the stream is placed from the pulls alone."""

import time

import numpy as np

from airplay import media
from airplay.clocks import SECOND
from airplay.device import Device
from airplay.sender import L16, LegacySender
from rig import audio

SIGNAL = media.noise(352 * 100)
LEAD = 3
PULL = 441


def test_a_player_that_never_tells_its_clock_hears_the_stream(rig):
    device = Device(rig)
    sender = LegacySender(device)
    stream = sender.start(L16)
    stream.send(stream.pack(media.l16(SIGNAL)).values())
    stream.announce(0, sender.clock.now() + LEAD * SECOND)

    puller = rig.puller("airplay")
    pulls = []
    start = time.monotonic()
    for n in range((LEAD + 3) * 44100 // PULL):
        time.sleep(max(0, start + n * PULL / 44100 - time.monotonic()))
        pulls.append(puller.pull(PULL))

    assert np.array_equal(audio.without_silence(np.concatenate(pulls)), SIGNAL)
    assert device.program.log.count("No clock from the player") == 1
