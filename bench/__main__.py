"""Measures one thing at a time, each on a fresh device, and prints the table as it goes."""

import argparse

from . import playback, sources, timing
from .isolation import Measurement
from .probes import HEADING, Figure


def _measure(what, *arguments):
    return Measurement(what, *arguments).result()


def _figures(drift_minutes, only):
    if only != "timing":
        floor_cpu = yield from _player_figures()
        if only is None:
            yield from _source_figures(floor_cpu)
    if only != "player":
        yield from _timing_figures(drift_minutes)


def _player_figures():
    floor_cpu, floor_pss, floor_ms = _measure(playback.floor)
    yield Figure("floor (bare gst-launch-1.0): CPU", floor_cpu, "%")
    yield Figure("floor: PSS", floor_pss, "MiB")
    yield Figure("floor: start to first sound", floor_ms, "ms")

    for path, gapless in (("mixed", True), ("not mixed", False)):
        cpu, pss, ms = _measure(playback.through_player, gapless)
        yield Figure(f"player, file {path}: CPU", cpu, "%", 1.2 * floor_cpu)
        yield Figure(f"player, file {path}: PSS", pss, "MiB", 1.5 * floor_pss)
        yield Figure(f"player, file {path}: start to first sound", ms, "ms", floor_ms)
    return floor_cpu


def _source_figures(floor_cpu):
    for source in sources.NETWORK_SOURCES:
        yield Figure(
            f"{source} with the player: CPU", _measure(sources.cpu_while_playing, source), "%", 2.5 * floor_cpu
        )

    cpu, pss = _measure(sources.idle)
    yield Figure("all daemons idle: CPU", cpu, "%", 1.5)
    yield Figure("all daemons idle: PSS", pss, "MiB", 128)

    for source in sources.PRODUCERS:
        yield Figure(f"{source}: allocations per PCM request", _measure(sources.allocations_per_request, source), "", 0)


def _timing_figures(drift_minutes):
    drifting = {name: Measurement(what, round(60 * drift_minutes)) for name, what in timing.SOURCES.items()}
    for name, measurement in drifting.items():
        at_start, at_end = measurement.result()
        yield Figure(f"{name}: scheduled start, off by", at_start, "ms", 1)
        yield Figure(f"{name}: after {drift_minutes:g} min at {timing.PPM} ppm, off by", at_end, "ms", 1)


def main():
    parser = argparse.ArgumentParser(prog="bench/run")
    parser.add_argument("--drift-minutes", type=float, default=10)
    parser.add_argument("--only", choices=["timing", "player"])
    options = parser.parse_args()
    print(HEADING, flush=True)
    for figure in _figures(options.drift_minutes, options.only):
        print(figure.row(), flush=True)


main()
