"""Runs every scenario in namespaces of its own and gives it the `rig` fixture."""

import pytest

from rig import Rig
from rig.isolated_test import run_isolated

DEFAULT_DEADLINE = 240


@pytest.hookimpl(tryfirst=True)
def pytest_runtest_protocol(item):
    marker = item.get_closest_marker("deadline")
    item.ihook.pytest_runtest_logstart(nodeid=item.nodeid, location=item.location)
    for report in run_isolated(item, marker.args[0] if marker else DEFAULT_DEADLINE):
        item.ihook.pytest_runtest_logreport(report=report)
    item.ihook.pytest_runtest_logfinish(nodeid=item.nodeid, location=item.location)
    return True


@pytest.fixture
def rig():
    """A device with its bus up and nothing else started. A program that crashed fails the scenario."""
    device = Rig()
    yield device
    faults = device.shut_down()
    assert not faults, "\n".join(faults)
