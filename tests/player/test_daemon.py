"""Starting and ending the programs, and the mute plug-ins."""

import pytest

from rig import LIB, player as p
from rig.waiting import wait_for
from standins.dsp.simulator import Dsp

MUTE = 0xC000000E


@pytest.mark.parametrize(
    "command, complaints",
    [
        ("ovkplayerd --what --log-level loud --latency-time-us",
         ["Unrecognised option: --what", "Invalid log level", "Missing latency time", "Invalid options"]),
        ("ovkplayerd --bus session", ["Failed to get dbus connection"]),
        ("playwatch --bus dbus", ["Invalid bus type", "Stopping due to incorrect options"]),
        ("playwatch --bus", ["Missing bus type"]),
    ],
)  # fmt: skip
def test_a_bad_start_says_why_and_fails(rig, command, complaints):
    result = rig.run(*command.split(), check=False)
    assert result.returncode == 1
    assert [complaint for complaint in complaints if complaint not in result.stderr] == []


def test_only_on_the_journals_stream_each_line_carries_its_priority(rig):
    command = ("ovkplayerd", "--backtrace", "--bus", "session")
    complaints = "Installing backtrace exit handler\nFailed to get dbus connection: "
    assert "\n" + complaints in rig.run(*command, check=False).stderr
    for other in ["1:2", "journal"]:
        assert "\n" + complaints in rig.run(*command, env={"JOURNAL_STREAM": other}, check=False).stderr
    player = rig.start(*command, journal=True)
    assert player.wait() == 1
    assert "<5>ovkplayerd start\n" in player.log
    assert complaints.replace("Installing", "<4>Installing").replace("Failed", "<3>Failed") in player.log


def test_a_second_player_gives_way(rig):
    first = rig.start_player()
    assert "NameLost" in rig.run("ovkplayerd").stderr
    assert first.state.call("GetState") == p.IDLE


@pytest.mark.parametrize("name, complaint", [("absent.so", "Could not load plugin"), ("libm.so.6", "Missing CreateFn")])
def test_the_player_plays_without_its_mute_plug_in(rig, name, complaint):
    player = rig.start_player("--plugin-mute-name", name)
    player.register("test").master().play(p.NULL, "")
    player.wait_for_state(p.PLAYING)
    assert f"PluginLoader: {complaint}: {name}" in player.program.log


def test_the_dsp_is_unmuted_for_playback_only_and_after_the_delay(rig):
    dsp = Dsp()
    shim = {"LD_PRELOAD": LIB / "libboard-shim.so", "ASAN_OPTIONS": "verify_asan_link_order=0"}
    player = rig.start_player("--log-level", "verbose", mute="orvik-dsp", env=shim)
    component = player.register("test").master()

    # The first request is an unmute, and counts: the last run has left the DSP muted.
    component.play(p.NULL, "", format={"unmute-delay-ms": 500})
    player.program.wait_for_log("##### DSP: Set Mute: 0 result 1")
    assert "Trigger unmute" in player.program.log
    component.control.call("Pause")
    component.control.call("Stop")
    player.wait_for_state(p.IDLE)
    assert dsp.exchanges == [[MUTE, 0, 0], [MUTE, 1, 0]]

    dsp.hooks[MUTE] = lambda words: [7]
    component.play(p.NULL, "")
    wait_for(lambda: "txBuffer[1] == rxBuffer[2]" in player.program.log, "the unconfirmed unmute")
