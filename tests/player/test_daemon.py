"""Starting and ending the programs, and the mute plug-ins."""

import pytest

from rig import BIN, LIB, player as p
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


@pytest.mark.parametrize(
    "stream, expected",
    [("export JOURNAL_STREAM=$(stat -L -c %d:%i /proc/self/fd/2); ", "<4>Installing backtrace exit handler\n<3>Failed"),
     ("export JOURNAL_STREAM=1:2; ", "\nInstalling backtrace exit handler\nFailed"),
     ("", "\nInstalling backtrace exit handler\nFailed")],
    ids=["the journal's", "another", "none"],
)  # fmt: skip
def test_only_on_the_journals_stream_each_line_carries_its_priority(rig, stream, expected):
    # systemd names a unit's stream by the device and inode of the standard error that the daemon inherits.
    command = f'{stream}exec "$0" --backtrace --bus session'
    result = rig.run("sh", "-c", command, BIN / "ovkplayerd", check=False)
    assert result.returncode == 1 and expected in result.stderr, result.stderr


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
