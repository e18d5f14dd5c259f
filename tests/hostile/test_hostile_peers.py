"""What one hostile host on the LAN can do to each network daemon: a row per daemon and probe.

Each daemon is started as its own scenarios start it, with the board's limit of 1,024 open files. Every row then
asks the same of it: its resident memory peaks less than 16 MiB above where it stood, a well-behaved peer from
another address is answered within the row's bound, the daemon is still running, and it says that it is out of
descriptors at most about once a second."""

import re
import time

import pytest

from hostile import peers, raopd, roon_ready, spotify_connect, upnp_renderer, zorev_connect
from hostile.peers import MIB, Growth
from hostile.rows import BOARD_OPEN_FILES, GROWTH_BOUND, CROWD, PROMPT

# Each daemon's rows, with what starts it, live in a module of their own.
_DAEMONS = (roon_ready, zorev_connect, raopd, spotify_connect, upnp_renderer)
TARGETS = {name: start for module in _DAEMONS for name, start in module.TARGETS.items()}
ROWS = [row for module in _DAEMONS for row in module.ROWS]

# strerror's text, or the name of the error
OUT_OF_DESCRIPTORS = re.compile(r"Too many open files|EMFILE")


def out_of_descriptors_lines(program):
    return sum(1 for line in program.log.splitlines() if OUT_OF_DESCRIPTORS.search(line))


@pytest.mark.deadline(180)
@pytest.mark.parametrize("row", ROWS, ids=[f"{row.daemon}: {row.name}" for row in ROWS])
def test_a_hostile_peer_leaves_the_daemon_running_small_and_answering(rig, row):
    peers.allow_open_files(CROWD + 1000)
    source = peers.add_peer_address()
    rig.open_files = BOARD_OPEN_FILES
    rig.environment.update(peers.FREE_AT_ONCE)
    target = TARGETS[row.daemon](rig, source)
    assert peers.first_answer(target.answered, PROMPT) is not None, "a well-behaved peer was not answered at the start"
    complaints = out_of_descriptors_lines(target.program)

    growth = Growth(target.program.pid)
    started = time.monotonic()
    figures = row.probe(target, growth)
    seconds = time.monotonic() - started
    complaints = out_of_descriptors_lines(target.program) - complaints
    figures.update({
        "growth MiB": round(growth() / MIB, 1),
        "seconds": round(seconds),
        "out-of-descriptors lines": complaints,
        "running": target.program.running,
    })  # fmt: skip

    print(figures)  # -rP shows them for a row that passes
    failed = [name for name, value in figures.items() if value is False]
    if figures["answered after"] is None:
        failed.append("answered after")
    if figures["growth MiB"] * MIB >= GROWTH_BOUND:
        failed.append("growth MiB")
    if complaints > seconds + 2:
        failed.append("out-of-descriptors lines")
    assert not failed, f"{', '.join(failed)}: {figures}"
