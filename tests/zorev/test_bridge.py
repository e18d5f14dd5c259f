"""zorev-bridged between a scripted speaker socket and a scripted player."""

from types import SimpleNamespace

import pytest
from rig import player as p
from rig.waiting import wait_for

from zorev.controller import Link, frame

REGISTRY = "/com/vantrell/component"


@pytest.fixture
def bridge(rig):
    """The speaker appears only after the bridge's first attempts, and then takes the output."""
    platform, player = rig.start_platform(), rig.start_scripted_player()
    program = rig.start("zorev-bridged")
    program.wait_for_log("Starting controller gmain loop")
    speaker = Link.as_speaker()
    program.wait_for_log("onConnected")
    player.set(REGISTRY, CurrentMaster=f"{REGISTRY}/divadarodudu")
    program.wait_for_log("New master: divadarodudu")
    speaker.packets.skip_past()
    return SimpleNamespace(platform=platform, player=player, speaker=speaker)


def test_split_and_joined_frames_are_answered(bridge):
    for byte in frame("requestResources"):
        bridge.speaker.socket.sendall(bytes([byte]))
    bridge.speaker.socket.sendall(frame("releaseResources") + frame("requestResources"))
    for command in ("grantResources", "revokeResources", "grantResources"):
        packet = bridge.speaker.expect(command)
        assert frame(command, requestId=packet["requestId"]) in bridge.speaker.frames


@pytest.mark.parametrize("progress, commands", [(4000, ["previous", "play"]), (4001, ["play"])])
def test_previous_restarts_a_track_that_is_under_way(bridge, progress, commands):
    before = len(bridge.speaker.packets)
    bridge.player.set_state(Progress=progress)
    bridge.player.request(p.PREVIOUS)
    bridge.speaker.expect("play")
    assert [packet["command"] for packet in bridge.speaker.packets[before:]] == commands
    assert any(member == "SeekOffset" for member, _ in bridge.player.calls) == ("previous" not in commands)


def test_another_master_revokes_the_speaker(bridge):
    bridge.player.set(REGISTRY, CurrentMaster=f"{REGISTRY}/airplay")
    bridge.speaker.expect("revokeResources")


def test_its_own_volume_echo_is_dropped(bridge):
    bridge.speaker.send("setVolumeMute", volume={"level": 0.5, "mute": False})
    wait_for(lambda: (50, "zorevcontrol") in bridge.platform.calls("SetVolume"), "the volume")
    bridge.platform.call("SetVolume", "is", 25, "remote")
    assert bridge.speaker.expect("setVolumeMute")["volume"]["level"] == 0.25
