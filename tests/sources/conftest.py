import re

import pytest

from rig import audio
from rig.daemons import DAEMONS
from sources import bluez as bluez_standin


@pytest.fixture
def platform(rig):
    return rig.start_platform()


@pytest.fixture
def card(rig):
    return rig.start_card()


@pytest.fixture
def player(rig, platform, card, request):
    # Beside the renderer, as the board starts it, so that each line tells its priority.
    return rig.start_player(journal="renderer" in request.fixturenames)


# Both write to the journal's stream, so a line at error or worse begins with its priority, 0 to 3. The texts
# are those of faults that the program writes at a lower priority, or in lines that it does not begin itself.
AT_ERROR_OR_WORSE = re.compile(r"<[0-3]>")
FAULTS = ("ExpectTrue:", "Assert:", "denied:", "is not master", "-CRITICAL **")


def provoked(request):
    """What the scenario's `provokes` mark names: texts of error lines that it causes on purpose."""
    return tuple(text for mark in request.node.iter_markers("provokes") for text in mark.args)


def faults_of(programs_and_ends, expected=()):
    """Of each program's log, up to where it is cut (None: all of it)."""
    return [f"{program.name}: {line}" for program, end in programs_and_ends for line in program.log[:end].splitlines()
            if (AT_ERROR_OR_WORSE.match(line) or any(fault in line for fault in FAULTS))
            and not any(text in line for text in expected)]  # fmt: skip


@pytest.fixture
def renderer(rig, player, request):
    """A scenario that uses it fails on a line at error or worse from the renderer or the player, save those that
    its `provokes` mark names."""
    program = DAEMONS["upnp-rendererd"].start(
        rig, "eno0", env={"ORVIK_UPNP_MODEL_URL": "http://orvik.test/?a&b"}, journal=True
    )
    program.wait_for_log("Rend: Adding ethernet interface: eno0")
    the_player, logs_then = player.program, {}
    # Once the scenario takes the player away, the components rightly complain of it.
    the_player.before_expected_end(lambda: logs_then.update({each: len(each.log) for each in (program, the_player)}))
    yield program
    if not the_player.running:
        assert the_player.end_expected, f"the player ended by itself, with status {the_player.process.returncode}"
    faults = faults_of([(each, logs_then.get(each)) for each in (program, the_player)], provoked(request))
    assert not faults, "\n".join(faults)


@pytest.fixture
def bluez(rig, player):
    """BlueZ, with a2dp-sinkd's endpoint registered."""
    standin = bluez_standin.Bluez(rig)
    rig.start("a2dp-sinkd", env=bluez_standin.ENVIRONMENT)
    standin.wait_for_endpoint()
    return standin


@pytest.fixture
def tone(rig, tmp_path):
    """1000 Hz as SBC, for a phone to play."""
    return bluez_standin.encode_sbc(rig, tmp_path, audio.tone(1000, 3))


@pytest.fixture
def select_input(rig, player):
    """Starts mcuinput; the result is what the front panel calls."""
    program = rig.start("mcuinput")
    program.wait_for_log("initial input: MED")
    rig.wait_for_name(program, "com.vantrell.mcuinput")
    panel = rig.bus.remote("com.vantrell.mcuinput", "/com/vantrell/mcuinput")
    return lambda name: panel.call("SetInput", "a{ss}", {"id": "OPT", "name": name, "type": "digital"})
