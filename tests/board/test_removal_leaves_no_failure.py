"""Removing the package, or installing it over itself, leaves none of its units failed: systemd would go on listing
a failed unit after its file had gone, or after its program was replaced, and call the board degraded, so that a
health check read a fault where there was none. The units fail as on a board whose platform service never came,
with the package's own ten-minute cool-down pending."""

import pytest

from board.device import package_units, purge
from board.machine import Board
from board.units import NEED_PLATFORM, WITHOUT_PLATFORM, start_platform

pytestmark = [pytest.mark.board, pytest.mark.deadline(1200)]

# Where the image keeps the package that it installed.
KEPT = "/usr/local/lib/orvik-test/packages"
RETRY = "orvik-retry@"
SHARE = "/opt/action/mnt/1"


def failed(board):
    """The failed units, as systemctl --failed lists them: name, load state, active state, sub-state."""
    listed = board.text("systemctl --failed --all --plain --no-legend", check=False)
    return [line.split()[:4] for line in listed.splitlines() if line.strip()]


def failed_of_package(board, units):
    return [unit for unit in failed(board) if unit[0] in units or unit[0].startswith(RETRY)]


def failed_with_cool_downs(board):
    """Boots without the platform service and waits until the units that need it have failed for good and their
    cool-downs are pending."""
    board.power_on()
    units = package_units(board)
    cooling = " && ".join(
        f"systemctl -q is-failed {unit} && systemctl -q is-active {RETRY}{unit.removesuffix('.service')}.timer"
        for unit in NEED_PLATFORM
    )
    board.wait_for(cooling, "the units that need the platform to fail and cool down", 600)
    assert set(NEED_PLATFORM) <= {unit[0] for unit in failed_of_package(board, units)}, failed(board)
    return units


def health(board):
    return board.text("systemctl is-system-running", check=False).strip()


def test_purging_the_package_leaves_none_of_its_units_failed_and_prints_no_error(rig, tmp_path):
    """And leaves a share that is still mounted below the action service's mount points where it is."""
    board = Board(rig, tmp_path, kernel_arguments=WITHOUT_PLATFORM)
    units = failed_with_cool_downs(board)
    before = health(board)
    board.shell(f"mkdir -p {SHARE} && mount -t tmpfs share {SHARE} && echo kept >{SHARE}/file")

    errors = purge(board)
    left, after = failed_of_package(board, units), health(board)
    print(f"Before the purge the board was {before}; after it {after}, with these of the package's units failed: "
          f"{left}; printed at error: {errors!r}")
    assert left == [] and after == "running", board.text("systemctl --failed; systemctl list-units --all 'orvik-*'")
    assert errors == ""
    # The units' stop takes their cool-down timers down with them: none is left to fire at a unit that is gone.
    assert board.text("systemctl list-timers --all --plain --no-legend 'orvik-retry@*'").strip() == ""
    assert board.text(f"findmnt -n -o SOURCE {SHARE}; cat {SHARE}/file").split() == ["share", "kept"]


def test_a_unit_failed_and_then_disabled_is_no_longer_failed_once_the_package_is_installed_again(rig, tmp_path):
    board = Board(rig, tmp_path, kernel_arguments=WITHOUT_PLATFORM)
    units = failed_with_cool_downs(board)
    disabled, enabled = NEED_PLATFORM[1], [unit for unit in NEED_PLATFORM if unit != NEED_PLATFORM[1]]
    board.shell(f"systemctl disable {disabled}")
    start_platform(board)

    board.shell(f"apt-get install --reinstall --yes {KEPT}/*.deb", timeout=600)
    left, after = failed_of_package(board, units), health(board)
    states = {unit: board.text(f"systemctl is-active {unit}; systemctl is-enabled {unit}", check=False).split()
              for unit in NEED_PLATFORM}
    print(f"After the reinstallation the board is {after}; the package's units failed: {left}; active and enabled: "
          f"{states}")
    assert left == [] and after == "running", board.text("systemctl --failed")
    # The administrator's choice stands, and the units that the installation restarts are running.
    assert states[disabled] == ["inactive", "disabled"], states
    board.wait_for(" && ".join(f"systemctl -q is-active {unit}" for unit in enabled), "the enabled units to run")
