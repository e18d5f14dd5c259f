import pytest

from spotify.access_point import AccessPoint
from spotify.speaker import PulledSpeaker, Speaker


@pytest.fixture
def access_point(rig):
    return AccessPoint(rig)


@pytest.fixture
def platform(rig):
    return rig.start_platform(hostname="Kitchen")


@pytest.fixture
def player(rig, platform):
    """The scripted one."""
    return rig.start_scripted_player()


@pytest.fixture
def speaker(rig, access_point, platform):
    """Logged in, with the real player and the sound card."""
    card = rig.start_card()
    return Speaker(rig, access_point, platform, rig.start_player(), card)


@pytest.fixture
def pulled_speaker(rig, access_point, platform, player):
    return PulledSpeaker(rig, access_point, platform, player)
