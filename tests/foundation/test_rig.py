"""The rig itself: what every other scenario relies on."""

import os
import signal
import socket
from pathlib import Path

import numpy as np
import pytest

from rig import DEVICE_IP, DEVICE_MAC, PEER_IP, audio, wait_for


@pytest.mark.parametrize("rate", [44100, 48000])
def test_a_known_signal_is_found_in_the_recording(rig, tmp_path, rate):
    card = rig.start_card(rate)
    # The silent tail carries the signal through the buffers that the pipeline drops at its end.
    signal = np.concatenate([audio.counter(rate), np.zeros((rate, 2), np.int32)])
    file = audio.write_wav(tmp_path / "counter.wav", signal, rate)
    rig.run("gst-launch-1.0", "filesrc", f"location={file}", "!", "wavparse", "!", "alsasink", "sync=false")
    wanted = audio.counter(rate - 4000, first=4000)
    wait_for(lambda: audio.find(wanted, card.heard()) is not None, "the counter")


@pytest.mark.parametrize("twin", ["first", "second"])
def test_scenarios_share_no_port_file_or_process(rig, twin):
    with rig.on_device():
        server = socket.create_server(("", 7000))
    with server, socket.create_connection((DEVICE_IP, 7000)):
        assert server.accept()[1][0] == PEER_IP
    for directory in ("/tmp", "/etc", "/opt/orvik/data/rw"):
        Path(directory, "mine").touch(exist_ok=False)
    assert os.getpid() == 2
    assert Path("/sys/class/net/eno0/address").read_text().strip() == DEVICE_MAC


def test_a_crash_is_a_fault(rig):
    program = rig.start("sleep", "100")
    program.signal(signal.SIGSEGV)
    wait_for(lambda: not program.running)
    assert "ended by itself" in program.shut_down()[0]
    program.wait()


def test_peers_browse_what_the_device_advertises(rig):
    rig.start_avahi()
    peers = rig.start_peer_avahi()
    rig.start("avahi-publish", "-s", "Example", "_example._tcp", "1234")
    wait_for(lambda: f"{DEVICE_IP};1234" in rig.run_peer("avahi-browse", "-rpt", "_example._tcp", env=peers).stdout)


def test_the_scripted_player_follows_a_component(rig):
    player = rig.start_scripted_player()
    masters = player.registry.changes("CurrentMaster")
    component = player.register("other").master()
    component.play(7, "", {"track-name": "One"})
    masters.expect(component.path)
    player.wait_for_item(TrackName="One", Component="other")
    assert player.expect_call("StartPlayback")[0] == 7


def test_the_platform_announces_a_change_with_its_caller(rig):
    platform = rig.start_platform()
    changes = platform.signals("VolumeChanged")
    platform.call("IncreaseVolume", "is", 500, "remote")
    changes.expect(lambda change: change.args == (100, False, "remote"))
    assert platform.calls("IncreaseVolume") == [(500, "remote")]
