"""How far from its due time a scheduled stream is at the producer socket, at its start and after a sender 100 ppm
fast has had time to drift."""

import itertools
import statistics
import threading
import time

import numpy as np

from airplay import media
from airplay.clocks import SECOND, Grandmaster
from airplay.device import Device
from airplay.sender import PairedSender
from rig.puller import raw_clock_ns
from roon.endpoint import Endpoint

RATE = 44100
PPM = 100
PULL_FRAMES = 441
PERIOD = 125 * 352

# Its phase tells the position within the period, even after resampling.
_PHASES = 2 * np.pi * np.arange(PERIOD) / PERIOD
SIGNAL = (30000 * np.stack([np.cos(_PHASES), np.sin(_PHASES)], axis=1)).round().astype(np.int32)


def pull_evenly(puller, start_ns, seconds, due_frame):
    """Returns how late the stream is, in ms, in its first half second and in the last ten.

    `due_frame` gives the frame that belongs at the start of a pull at that local time."""
    lateness = []
    for pull in range(seconds * RATE // PULL_FRAMES):
        when = start_ns + pull * PULL_FRAMES * SECOND // RATE
        time.sleep(max(when - raw_clock_ns(), 0) / SECOND)
        left, right = puller.pull(PULL_FRAMES)[0]
        if left or right:
            position = np.arctan2(right, left) / (2 * np.pi) * PERIOD
            lateness.append(((due_frame(when) - position + PERIOD / 2) % PERIOD - PERIOD / 2) * 1000 / RATE)
    return statistics.median(lateness[:50]), statistics.median(lateness[-1000:])


def airplay(rig, seconds):
    """Measured against the due time itself, since that is where the receiver's constants put the stream. Its PID
    controller integrates the skew that it reads once a second, so the mean reading goes to zero; 100 ppm needs 4410 mHz
    of correction, above the 2000 mHz below which none is applied; and the readings stay far inside their clamp of 50
    samples. A few hundredths of a millisecond remain: the PTP clock goes by the median of its last five phases, one per
    Sync at 8 a second, which lags by 2.5 Syncs and makes the stream 0.03 ms late; the rate converter's filter delays it
    by 2.75 samples, 0.06 ms; and the receiver dates a pull by its arrival, so the time that a pull takes to reach it
    (about 0.15 ms here) makes the stream as much early."""
    sink_buffer_ns = 150_000_000  # The receiver reckons that a pulled sample is heard so much later.
    sender = PairedSender(Device(rig), Grandmaster(ppm=PPM))
    stream = sender.start().add_buffered_stream()
    sender.wait_until_synchronised()
    period = media.verbatim_alac(SIGNAL)

    def feed():
        while True:
            stream.write(stream.pack(period).values())

    threading.Thread(target=feed, daemon=True).start()
    puller = rig.puller("airplay")
    local, remote = raw_clock_ns(), sender.clock.now()
    anchor = remote + 2 * SECOND
    sender.anchor(stream.rtp_time(0), anchor)

    def due_frame(when):
        return (remote - anchor + (when + sink_buffer_ns - local) * (1 + PPM / 1e6)) * RATE / SECOND

    return pull_evenly(puller, raw_clock_ns(), seconds, due_frame)


def roon(rig, seconds):
    calibration_ns = -10_000_000  # of the stand-in's model
    # The endpoint lets 2 ms of drift stand, and goes by its mean over the last 1000 pulls.
    settled_ms = 2 + 500 * PULL_FRAMES / RATE * PPM / 1000
    endpoint = Endpoint(rig, rig.start_platform())
    controller = endpoint.controller()
    puller = endpoint.set_up(controller)
    puller.send_clock(now := raw_clock_ns(), now)
    start = now + 2 * SECOND
    controller.run(f"raat.output.set_remote_time(token, 0, true) raat.output.start(token, {start}, 0, audio)")

    def feed():
        for index in itertools.count(0, 352):
            since = round(index * SECOND / RATE / (1 + PPM / 1e6))
            time.sleep(max(now + since - raw_clock_ns(), 0) / SECOND)
            controller.send_packet(index, SIGNAL[index % PERIOD :][:352], wait=False)
            if index % (25 * 352) == 0:
                offset = -max(now + since - start, 0) * PPM // 10**6  # It falls while the sender gains.
                controller.run_without_waiting(f"raat.output.set_remote_time(token, {offset}, false)")

    threading.Thread(target=feed, daemon=True).start()
    puller.seek(trigger := puller.wait_for_trigger())

    def due_frame(when):
        return (when - start - calibration_ns) * (1 + PPM / 1e6) * RATE / SECOND

    at_start, at_end = pull_evenly(puller, trigger, seconds, due_frame)
    return at_start, at_end - settled_ms


SOURCES = {"raopd": airplay, "roon-readyd": roon}
