"""All daemons at once: the output goes from source to source, and each daemon is killed while music plays."""

import itertools
import os
import plistlib
import re
from pathlib import Path
from xml.etree import ElementTree

import pytest

from airplay.device import PREFERENCES
from device.whole_device import PLAYER, WholeDevice
from rig.daemons import DAEMONS, ZOREV_STORE
from rig.paths import RUNTIME
from rig.waiting import wait_for

# The renderer's copy of rygel's template, and rygel's copy of what it serves.
RENDERER_DESCRIPTIONS = RUNTIME / "config"


def hand_over(device, rounds):
    """Yields after each round through all sources; the first source is then playing again."""
    listeners = list(device.listeners.values())
    volumes = itertools.cycle(range(30, 55, 3))
    device.hear(listeners[0], 300)
    for _ in range(rounds):
        for number, old in enumerate(listeners, 1):
            number %= len(listeners)
            device.hear(listeners[number], 300 + 100 * number)
            old.expect_end()
            device.platform.call("SetVolume", "is", volume := next(volumes), "knob")
            listeners[number].expect_volume(volume)
        yield


# A line of each daemon, as the journal's stream carries it from the daemon's own logger: the priority, then the text.
JOURNAL_LINES = {
    "ovkplayerd": r"<5>ovkplayerd start",
    "ovkactiond": r"<5>ovkactiond start",
    "mcuinput": r"<6>initial input: .*",
    "upnp-rendererd": r"<6>Creating renderer: host_name: .*",
    "zorev-connectd": r"<6>OnNameAcquired: com.vantrell.divadarodudu",
    "zorev-bridged": r"<6>OnNameAcquired: com.vantrell.zorevcontrol",
    "spotify-connectd": r"<6>I app .* Start Initialized!",
    "raopd": r"<5>[-\d]+ [:.\d]+ \[AirPlay\] AirPlay servers started",
    "roon-readyd": r"<6>\[\d{7}\] \[t\d+\] [.\d]+ INFO \[discovery\] unicast socket is bound to .*",
}


def test_on_the_journals_streams_each_daemons_lines_carry_their_priorities(rig):
    device = WholeDevice(rig, record=False, journal=True)
    for name, line in JOURNAL_LINES.items():
        assert re.search(f"^{line}$", device.programs[name].log, re.M), f"{name}:\n{device.programs[name].log}"


@pytest.mark.deadline(400)
def test_the_output_goes_round_all_sources(rig):
    device = WholeDevice(rig)
    list(hand_over(device, rounds=2))
    # No two sources answer each other's volume for ever.
    assert len(device.platform.calls("SetVolume")) < 3 * 2 * len(device.listeners)


@pytest.mark.deadline(400)
@pytest.mark.parametrize("victim", [PLAYER, *DAEMONS])
def test_a_daemon_that_is_killed_during_play_takes_nothing_with_it(rig, victim):
    device = WholeDevice(rig)
    # As with the systemd units, the bridge starts and stops with zorev-connectd.
    restarted = [victim, "zorev-bridged"] if victim == "zorev-connectd" else [victim]
    source = {"zorev-bridged": "zorev-connectd", "ovkactiond": PLAYER, PLAYER: "raopd"}.get(victim, victim)
    credentials = ZOREV_STORE.read_bytes()
    device.hear(device.listeners[source], 200)

    for name in restarted:
        device.programs[name].kill()
    for name in restarted:
        device.start(name)

    # Once round all sources from the restarted one, so that one that hung is found too. The master's name did not
    # change with a restart, yet the new process must notice losing the output.
    listeners = list(device.listeners.values())
    first = 0 if victim == PLAYER else [listener.program for listener in listeners].index(source)
    in_turn = listeners[first:] + listeners[:first]
    for number, listener in enumerate(in_turn):
        device.hear(listener, 300 + 100 * number)
        if number:
            in_turn[number - 1].expect_end()
    action = device.rig.bus.remote("com.vantrell.action", "/com/vantrell/action")
    assert action.call("SMBNameList")[0] == 0
    assert all(program.running for program in device.programs.values())
    assert ZOREV_STORE.read_bytes() == credentials and plistlib.loads(PREFERENCES.read_bytes())
    assert [ElementTree.parse(file) for file in RENDERER_DESCRIPTIONS.glob("**/*.xml")]


def holdings(program):
    status = Path(f"/proc/{program.pid}/status").read_text()
    counts = {kind: len(os.listdir(f"/proc/{program.pid}/{kind}")) for kind in ("fd", "task")}
    return counts | {kind: int(re.search(rf"{kind}:\s+(\d+)", status)[1]) for kind in ("VmRSS", "RssAnon")}


@pytest.mark.deep
@pytest.mark.deadline(3000)
def test_two_hundred_hand_overs_leave_nothing_behind(rig):
    device = WholeDevice(rig)

    def take_stock():
        return {
            (name, kind): amount
            for name, program in device.programs.items()
            for kind, amount in holdings(program).items()
        }

    rounds = [take_stock() for _ in hand_over(device, -(-200 // len(device.listeners)))]

    def limit(key):
        # The heap alone shows a leak sooner than all resident memory does, but it takes some rounds to settle.
        if key[1] == "RssAnon":
            return 1.1 * max(stock[key] for stock in rounds[: len(rounds) // 2])
        return rounds[0][key] * (1.1 if key[1] == "VmRSS" else 1)

    def grown():
        return {key: (amount, limit(key)) for key, amount in take_stock().items() if amount > limit(key)}

    try:  # Idle threads of GLib's pools take a while to leave.
        wait_for(lambda: not grown(), timeout=20)
    except TimeoutError:
        pytest.fail(f"(at the end, at most): {grown()}")
