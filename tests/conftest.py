"""Runs every scenario in namespaces of its own and gives it the `rig` fixture. A board scenario whose music the
emulated machine lost runs again, on a new board."""

import pytest

from rig import Rig
from rig.isolated_test import run_isolated

DEFAULT_DEADLINE = 240
# How often a board scenario runs at most when the emulated machine, not the device, lost its music.
BOARD_RUNS = 3


def _lost_to_the_emulator(item, reports):
    """What a board scenario's run said, when it failed only because the emulated machine lost its music."""
    if item.get_closest_marker("board") is None:
        return None
    from board.machine import LOST_TO_THE_EMULATOR

    failed = [report for report in reports if report.failed]
    if len(failed) == 1 and failed[0].when == "call" and LOST_TO_THE_EMULATOR in failed[0].longreprtext:
        return failed[0].longreprtext
    return None


@pytest.hookimpl(tryfirst=True)
def pytest_runtest_protocol(item):
    marker = item.get_closest_marker("deadline")
    item.ihook.pytest_runtest_logstart(nodeid=item.nodeid, location=item.location)
    earlier = []
    while True:
        reports = run_isolated(item, marker.args[0] if marker else DEFAULT_DEADLINE)
        lost = _lost_to_the_emulator(item, reports)
        if not lost or len(earlier) + 1 == BOARD_RUNS:
            break
        earlier.append(lost)
    shown = next((report for report in reports if report.when == "call"), None)
    shown = shown or next((report for report in reports if report.failed), reports[-1])
    for number, text in enumerate(earlier, 1):
        shown.sections.append((f"run {number}, whose music the emulated machine lost", text))
    for report in reports:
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
