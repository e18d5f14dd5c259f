import pytest

from roon.endpoint import Endpoint


@pytest.fixture
def endpoint(rig):
    return Endpoint(rig, rig.start_platform())
