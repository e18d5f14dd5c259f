"""A logged-in device with the service and the CDN around it."""

import time
from functools import cached_property

import numpy as np

from rig import audio
from rig.waiting import TIMEOUT

from .cdn import Cdn
from .daemon import start_daemon
from .playback_service import PlaybackService


class Speaker:
    def __init__(self, rig, access_point, platform, player, card=None):
        self._rig, self._platform = rig, platform
        self.player, self.card = player, card
        self.cdn = Cdn(rig)
        self.service = PlaybackService(access_point, self.cdn)
        options = ("-u", "alice", "-p", "password", "-X", self.cdn.root_certificate, "-L", "4")
        self.daemon = start_daemon(rig, access_point, *options)
        access_point.wait_until_logged_in()

    def rename(self, name):
        self._platform.emit("HostnameChanged", "ss", name, "remote")

    def assert_no_errors(self):
        """Errors reach the daemon's log by number, such as 1021 for a wrong stream and 1022 for a step back."""
        assert self.daemon.running
        assert [line for line in self.daemon.log.splitlines() if "Error: " in line or "failed assertion" in line] == []


class PulledSpeaker(Speaker):
    """With the scripted player: the scenario pulls the samples itself, as fast as they come. Silence is left out."""

    PULL_FRAMES = 2205

    def pull_until(self, done):
        return self._pull(lambda _frames: done())

    def pull_frames(self, count):
        """At least that many."""
        return self._pull(lambda frames: frames >= count)

    @cached_property
    def puller(self):
        """The player's end of the producer socket, once the device has asked the player to play."""
        self.player.expect_call("Resume")
        return self._rig.puller("spotifyconnect")

    def _pull(self, enough):
        pieces, frames, deadline = [], 0, time.monotonic() + TIMEOUT
        while not enough(frames):
            assert time.monotonic() < deadline, f"gave up after {frames} frames"
            pieces.append(audio.without_silence(self.puller.pull(self.PULL_FRAMES)))
            frames += len(pieces[-1])
            if len(pieces[-1]) < self.PULL_FRAMES:
                time.sleep(0.01)
        return np.concatenate(pieces)
