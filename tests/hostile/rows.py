"""What every row of the hostile-peer table shares: the started daemon, the row itself, the bounds that every row asks
of a daemon, and the probes that several daemons meet alike."""

import time
from dataclasses import dataclass
from typing import Callable

from airplay.device import Device
from hostile import peers
from hostile.peers import MIB, Crowd
from rig.program import Program
from roon.endpoint import Endpoint
from spotify.speaker import PulledSpeaker


BOARD_OPEN_FILES = 1024
GROWTH_BOUND = 16 * MIB * peers.TOUCHED_FACTOR
# Past this a daemon without bounds has shown its fault; feeding it more would only cost the shared machine.
MACHINE_CEILING = 4 * GROWTH_BOUND


CROWD = 2000
# How long a well-behaved peer may wait, where no bound of the daemon's own stands in the way.
PROMPT = 10
# A host beside the rig's peer, which plays the sender or controller in the flood rows, and the well-behaved one.
FLOODING_HOST = "10.77.0.20"


@dataclass
class Target:
    """A started daemon, and one attempt by a well-behaved peer, which says whether it was answered."""

    program: Program
    address: tuple
    answered: Callable[[], bool]
    endpoint: Endpoint = None
    device: Device = None
    speaker: PulledSpeaker = None
    renderer: object = None  # upnp-rendererd's Renderer
    listener: object = None  # upnp-rendererd's GroupListener, for a control point that listens on the group


@dataclass
class Row:
    daemon: str
    name: str
    probe: Callable  # (target, growth) -> figures by name; one that is True or False is a check


def ended(target, sink, growth, seconds=20):
    """Whether the daemon let go of a link that does not read within `seconds`; it stops looking once the daemon
    has grown past the machine's ceiling."""
    program = target.program
    peers.first_answer(lambda: peers.ended_by_device(program, sink) or growth() > MACHINE_CEILING, seconds)
    return peers.ended_by_device(program, sink)


ASKING_INTERVAL = 0.3


# Unbounded, a flood takes a whole core; bounded, about a quarter of one here. Half a core leaves room for a
# machine busy with other rows.
FLOOD_CORES = 0.5 * peers.SLOWDOWN_FACTOR


def asked(target, kind):
    """One try of a controller that looks for devices, which asks a few times a second."""
    answered = target.answered(kind)
    time.sleep(ASKING_INTERVAL)
    return answered


def refusals_logged(program, refusal, seconds):
    """How many lines `program` has logged about refusals, and whether they said so at most once a second of a
    flood that lasted `seconds`, and at least once."""
    lines = program.log.count(refusal)
    return {"refusal lines": lines, "refusals logged at most once a second": 1 <= lines <= seconds + 2}


def crowd_at_once(hold):
    """2,000 connections at once from one address, which stand `hold` seconds unless the daemon falls first; another
    address's peer is answered while they stand, and once they have left."""

    def probe(target, _growth):
        crowd = Crowd(target.address, CROWD, target.program.pid)
        started = time.monotonic()
        answered_after = peers.first_answer(target.answered, PROMPT, 1)
        peers.first_answer(lambda: not target.program.running, hold - (time.monotonic() - started), 1)
        crowd.disperse()
        left = peers.first_answer(target.answered, PROMPT) is not None
        return {"answered after": answered_after, "answered once the crowd left": left}

    return probe


# Long enough that a byte a second never ends the header within the row.
_PADDING = b"X-Trickle: " + b"x" * 200


def crowd(request_line, bound, seconds):
    """2,000 links from one address, silent or each sending its request a byte a second for `seconds`; another
    address's peer must be answered within `bound` while they stand, and within `seconds` the daemon must have let
    go of every one."""

    def probe(target, _growth):
        links = Crowd(target.address, CROWD, target.program.pid)
        if request_line:
            links.trickle(request_line + _PADDING, seconds)
        answered_after = peers.first_answer(target.answered, bound, 1)
        peers.first_answer(lambda: links.held() == 0, seconds, 1)
        held = links.held()
        links.disperse()
        return {"answered after": answered_after, "links held": held, "every link let go": held == 0}

    return probe
