import pytest

from spotify.access_point import AccessPoint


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
