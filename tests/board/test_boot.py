"""The installed device: the image boots under QEMU, its units come up under systemd as the package sets them,
and it plays."""

import pytest

from board.machine import Board

pytestmark = [pytest.mark.board, pytest.mark.deadline(1200)]


def package_units(board):
    packages = board.text("cat /etc/orvik-test/packages").split()
    if not packages:
        return []
    listed = board.text(f"dpkg-query --listfiles {' '.join(packages)}").split()
    return sorted(path.rsplit("/", 1)[1] for path in listed if path.startswith("/lib/systemd/system/"))


def unit_states(board, units):
    """Each unit's ActiveState, the result of its conditions and how often it was restarted."""
    shown = board.text(f"systemctl show --property=Id,ActiveState,ConditionResult,NRestarts {' '.join(units)}")
    states = {}
    for block in shown.strip().split("\n\n"):
        fields = dict(line.split("=", 1) for line in block.splitlines())
        states[fields["Id"]] = (fields["ActiveState"], fields["ConditionResult"], fields["NRestarts"])
    return states


def assert_up(board, units):
    for unit, (active, condition, restarts) in unit_states(board, units).items():
        skipped = active == "inactive" and condition == "no"
        assert active == "active" or skipped, f"{unit}: {active}\n" + board.text(f"journalctl -b -u {unit} | tail -40")
        assert restarts == "0", f"{unit} was restarted {restarts} times\n" + board.text(f"journalctl -b -u {unit}")


def test_it_comes_up(rig, tmp_path):
    board = Board(rig, tmp_path)
    board.power_on()
    state = board.wait_until_running()
    seconds = board.seconds_since_power_on()
    assert state == "running", board.text("systemctl --failed; journalctl -b -p warning | tail -80")
    print(f"From power-on to {state!r}: {seconds:.0f} s")
    assert_up(board, package_units(board) + board.text("cat /etc/orvik-test/units").split())
