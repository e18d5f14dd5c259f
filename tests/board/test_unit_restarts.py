"""The package's units on a board whose platform service is missing, or comes up late: a unit that cannot start
ends failed within about a minute and falls silent, and starts again as the README says once the platform is
there; a platform that comes up half a minute after the sources finds every one of them running."""

import pytest

from board.device import package_units, unit_states, wait_for_sources
from board.machine import Board
from board.units import (
    NEED_PLATFORM,
    QUIET,
    START_LIMIT_HIT,
    WITHOUT_PLATFORM,
    assert_all_up,
    journal_lines,
    start_platform,
    start_platform_late,
    systemd_messages,
    up_or_skipped,
    uptime,
)

pytestmark = [pytest.mark.board, pytest.mark.deadline(1200)]

# How long the platform comes up after the sources.
LATENESS = 30
# A unit that cannot start ends failed within this many seconds of its first start: five starts, eight seconds
# apart, of a daemon that takes several seconds to fail on the emulated machine.
FAILED_WITHIN = 90


def test_without_the_platform_a_unit_that_cannot_start_ends_failed_within_a_minute_and_the_journal_falls_quiet(
    rig, tmp_path
):
    board = Board(rig, tmp_path, kernel_arguments=WITHOUT_PLATFORM)
    board.power_on()
    board.wait_until_running()
    units = package_units(board)
    failed = NEED_PLATFORM
    ended = f"for unit in {' '.join(failed)}; do [ $(systemctl show -P ActiveState $unit) = failed ] || exit 1; done"
    board.wait_for(ended, "the units that need the platform to end failed", 300)
    others = {unit: state for unit, state in unit_states(board, units).items() if unit not in failed}
    assert all(map(up_or_skipped, others.values())), others
    spans = {}
    for unit in failed:
        messages = systemd_messages(board, unit)
        # After the refusal, systemd ends the start job and starts the unit's cool-down.
        assert START_LIMIT_HIT in messages[-4][1], messages[-4:]
        spans[unit] = (messages[0][0], messages[-1][0])
    first, last = min(start for start, _ in spans.values()), max(end for _, end in spans.values())
    restarting = journal_lines(board, first, last, failed) * 60 / (last - first)
    print("Ended failed after (s): " + ", ".join(f"{unit} {end - start:.0f}" for unit, (start, end) in spans.items()))
    assert max(end - start for start, end in spans.values()) < FAILED_WITHIN, spans

    # The next minute: none of the failed units writes a line, and the board hardly any.
    start = uptime(board)
    board.shell("sleep 60")
    quiet, theirs = journal_lines(board, start, start + 60), journal_lines(board, start, start + 60, failed)
    print(f"Journal lines a minute: {restarting:.0f} of the failing units while they restarted; {theirs} of theirs "
          f"and {quiet} in all in the minute after")
    assert theirs == 0 and quiet < QUIET, board.text(f"journalctl -b -q -o short-monotonic | tail -{quiet}")

    # As the README says: once what they lacked is there, the failed units start again.
    start_platform(board)
    board.shell(f"systemctl reset-failed && systemctl restart {' '.join(failed)}")
    wait_for_sources(board)
    assert_all_up(board, units)


def test_a_platform_that_comes_up_half_a_minute_after_the_sources_finds_every_source_running(rig, tmp_path):
    board = Board(rig, tmp_path, kernel_arguments=WITHOUT_PLATFORM)
    board.power_on()
    units = package_units(board)
    first, came = start_platform_late(board, LATENESS)
    print(f"The platform came {came - first:.0f} s after the first source")

    wait_for_sources(board)
    states = assert_all_up(board, units)
    restarted = {unit: int(state[3]) for unit, state in states.items() if state[3] != "0"}
    print(f"Restarted until the platform came: {restarted}")
    assert sorted(restarted) == NEED_PLATFORM, states
