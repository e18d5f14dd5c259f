"""zorev-connectd's media player, driven by itself against the real player service."""

import re
import subprocess

import pytest

from zorev import cloud


class Driver:
    def __init__(self, rig, directory, seconds):
        self.audio = cloud.AudioServer(directory, seconds)
        rig.start_platform()
        self.card = rig.start_card(rate=cloud.RATE)
        self.player = rig.start_player()
        self.program = rig.start("zorev-player-driver", stdin=subprocess.PIPE)
        self.player.wait_for_master("divadarodudu")
        # This turns the player's auto-next on.
        self.player.register("test", controller=True).control.call("Shuffle", "b", False)

    def url(self, track):
        return f"{self.audio.url}/{track}.wav?signature=planted"

    def run(self, *operations):
        answers = self.program.log.count("answer: ") + len(operations)
        self.program.process.stdin.write("".join(f"{operation}\n" for operation in operations).encode())
        self.program.process.stdin.flush()
        self.program.wait_for_log("answer: ", answers)
        assert "answer: failed" not in self.program.log

    def finish(self):
        self.program.process.stdin.close()
        assert self.program.wait() == 0


def test_two_tracks_are_each_completed_once(rig, tmp_path):
    driver = Driver(rig, tmp_path, seconds=5)
    driver.run(f"prepare {driver.url(0)}", "play")
    driver.program.wait_for_log("onRequestNextMedia()")
    driver.run(f"prepareNext {driver.url(1)}")
    driver.program.wait_for_log("onPlaybackCompleted(0)")
    driver.finish()
    assert re.findall(r"onRequestNextMedia\(\)|onPlaybackCompleted\(\d\)", driver.program.log) == [
        "onRequestNextMedia()",
        "onPlaybackCompleted(1)",
        "onRequestNextMedia()",
        "onPlaybackCompleted(0)",
    ]
    assert driver.audio.tracks_in(driver.card.heard()) == [0, 1]
    assert "0.wav?" in driver.program.log and "planted" not in driver.program.log


@pytest.mark.parametrize("position, start", [(30000, 30000), (99000, 38000)])
def test_a_start_position_is_limited_by_its_own_track(rig, tmp_path, position, start):
    """Another track is playing when the position is given, and must not be sought."""
    driver = Driver(rig, tmp_path, seconds=40)
    driver.run(f"prepare {driver.url(0)}", "play")
    driver.program.wait_for_log("Got duration")
    driver.run("stop", f"prepare {driver.url(1)}", f"seekTo {position}", "play")
    driver.program.wait_for_log("OnProgressSeek")
    driver.finish()
    since_move = driver.program.log.split("OnPlayableChanged")[-1]
    assert f"play with seek offset {start}" in since_move
    assert driver.program.log.count("OnProgressSeek") == since_move.count("OnProgressSeek") == 1


def test_a_restarted_player_is_not_paused_by_its_former_master(rig, tmp_path):
    driver = Driver(rig, tmp_path, seconds=1)
    driver.program.wait_for_log("New master : divadarodudu")
    driver.player.program.stop()
    rig.start_player().wait_for_component("divadarodudu")
    driver.run("stop")
    driver.finish()
    assert "stop: pipeline" not in driver.program.log
