"""One FLAC file, played by a bare GStreamer pipeline and by the player."""

import statistics
import time

from device.listeners import flac_file
from rig import player

from .probes import SETTLE_SECONDS, cpu_percent, ms_to_first_sound, pss_mib

_STARTS = 9


def _measure(card, start, stop):
    """`start` returns the program that plays. Gives CPU, PSS and the median time to first sound."""
    delays = []
    for _ in range(_STARTS):
        delay, program = ms_to_first_sound(card, start)
        delays.append(delay)
        stop(program)
    program = start()
    time.sleep(SETTLE_SECONDS)
    return cpu_percent(program), pss_mib(program), statistics.median(delays)


def floor(rig):
    card, file = rig.start_card(), flac_file(440)
    pipeline = f"filesrc location={file} ! decodebin ! audioconvert ! alsasink".split()
    return _measure(card, lambda: rig.start("gst-launch-1.0", "-q", *pipeline), lambda program: program.stop())


def through_player(rig, gapless):
    """A gapless item goes through the mix, which is silent until it holds 650 ms."""
    card, file = rig.start_card(), flac_file(440)
    the_player = rig.start_player("--log-level", "warning")
    component = the_player.register("bench").master()

    def start():
        component.play(player.LOCAL_FILE, file, format={"gapless-enabled": gapless})
        return the_player.program

    return _measure(card, start, lambda _: component.control.call("Stop"))
