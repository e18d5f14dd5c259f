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
def player(rig, platform, card):
    return rig.start_player()


# Lines that the renderer and the player write at error or worse, where neither should.
FAULTS = ("ExpectTrue:", "Assert:", "denied:", "is not master", "-CRITICAL **")


def faults_of(*programs):
    return [f"{program.name}: {line}" for program in programs for line in program.log.splitlines()
            if any(fault in line for fault in FAULTS)]  # fmt: skip


@pytest.fixture
def renderer(rig, player):
    """A scenario that uses it fails on a line at error or worse from the renderer or the player."""
    program = DAEMONS["upnp-rendererd"].start(rig, "eno0", env={"ORVIK_UPNP_MODEL_URL": "http://orvik.test/?a&b"})
    program.wait_for_log("Rend: Adding ethernet interface: eno0")
    yield program
    if not player.program.running:
        return  # the scenario took the player away, which the components complain of
    faults = faults_of(program, player.program)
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
