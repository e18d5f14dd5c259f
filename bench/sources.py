"""The whole device: idle, and with each network source playing CD-quality music."""

import struct
import time
from pathlib import Path

from device.whole_device import PLAYER, WholeDevice
from rig.paths import LIB

from .probes import SETTLE_SECONDS, cpu_percent, pss_mib

# With the programs that work for each.
NETWORK_SOURCES = {
    "upnp-rendererd": (),
    "raopd": (),
    "spotify-connectd": (),
    "zorev-connectd": ("zorev-bridged",),
    "roon-readyd": (),
}
PRODUCERS = ("upnp-rendererd", "raopd", "spotify-connectd", "roon-readyd")


def idle(rig):
    programs = WholeDevice(rig, record=False).programs.values()
    time.sleep(SETTLE_SECONDS)
    return cpu_percent(*programs), pss_mib(*programs)


def _play(device, source):
    device.hear(device.listeners[source], 440)
    time.sleep(SETTLE_SECONDS)


def cpu_while_playing(rig, source):
    device = WholeDevice(rig)
    _play(device, source)
    return cpu_percent(*(device.programs[name] for name in (PLAYER, source, *NETWORK_SOURCES[source])))


def allocations_per_request(rig, source):
    counters = Path("/tmp/counters")
    counters.write_bytes(bytes(16))
    counting = {"LD_PRELOAD": LIB / "liballocation-counter.so", "ORVIK_BENCH_COUNTERS": counters}
    _play(WholeDevice(rig, {source: counting}), source)
    requests_before, allocations_before = struct.unpack("=QQ", counters.read_bytes())
    time.sleep(SETTLE_SECONDS)
    requests, allocations = struct.unpack("=QQ", counters.read_bytes())
    return (allocations - allocations_before) / (requests - requests_before)
