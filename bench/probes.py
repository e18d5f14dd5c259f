"""Measuring running programs, and the row that a figure makes."""

import re
import time
from dataclasses import dataclass
from pathlib import Path

SETTLE_SECONDS = 3
MEASURE_SECONDS = 15
HEADING = f"{'figure':52} {'measured':>14} {'at most':>14}"


@dataclass
class Figure:
    name: str
    value: float
    unit: str
    limit: float = None  # the most that meets the target

    def row(self):
        target, verdict = "", ""
        if self.limit is not None:
            target, verdict = f"{self.limit:.2f} {self.unit}", "met" if abs(self.value) <= self.limit else "MISSED"
        return f"{self.name:52} {f'{self.value:.2f} {self.unit}':>14} {target:>14}  {verdict}"


def _cpu_seconds(programs):
    # The kernel's encoding of another process's CPU clock.
    return sum(time.clock_gettime(~program.pid << 3 | 2) for program in programs)


def cpu_percent(*programs):
    """Of one core, over the next MEASURE_SECONDS."""
    before, start = _cpu_seconds(programs), time.monotonic()
    time.sleep(MEASURE_SECONDS)
    return 100 * (_cpu_seconds(programs) - before) / (time.monotonic() - start)


def pss_mib(*programs):
    rollups = (Path(f"/proc/{program.pid}/smaps_rollup").read_text() for program in programs)
    return sum(int(re.search(r"^Pss: +(\d+)", rollup, re.M)[1]) for rollup in rollups) / 1024


def ms_to_first_sound(card, start):
    """From calling `start` until the recording has sound. Returns that and what `start` returned."""
    card.wait_for_silence()
    card.forget()
    begun = time.monotonic()
    started = start()
    while not card.recording().any():
        if time.monotonic() - begun > 30:
            raise TimeoutError("nothing was heard")
        time.sleep(0.001)
    return 1000 * (time.monotonic() - begun), started
