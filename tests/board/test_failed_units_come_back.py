"""A unit whose start limit is spent is started again once its cool-down is over, for as long as the board runs: a
source killed again and again, or one that found the platform service late, comes back by itself, and one that
still cannot start ends failed again, the journal quiet between the tries; a try that cannot even be made, on a full
disk, is followed by another. The image's generator shortens the cool-down for a boot given its kernel argument; the
installation's tests hold the package's own."""

import pytest

from board.device import booted, package_units, wait_for_sources
from board.machine import Board
from board.units import (
    NEED_PLATFORM,
    QUIET,
    START_LIMIT_HIT,
    WITHOUT_PLATFORM,
    assert_all_up,
    fill_root,
    journal_lines,
    start_platform,
    start_platform_late,
    started_at,
    systemd_messages,
    uptime,
)

pytestmark = [pytest.mark.board, pytest.mark.deadline(1200)]

COOL_DOWN = 40
SHORT_COOL_DOWN = (f"orvik-test.cool-down={COOL_DOWN}s",)
# What a unit may take beyond its cool-down to be running again: its service and its program start.
START = 60
RUNNING = " && ".join(f"systemctl -q is-active {unit}" for unit in NEED_PLATFORM)
# Shorter than the cool-down, so that each reload would start a cool-down counted from it over.
RELOADS_APART = 15
# Five starts in five minutes are allowed, the boot's among them.
KILLS = 6
# How late the platform comes after the sources: by then the first of them has spent its five starts.
LATENESS = 90
# What a cool-down and its try write to the journal at most, of systemd and of the service that made them, before
# the unit's program runs: at the failure the service's start and end and the cool-down's start; then the end of
# the cool-down, the service's start and end again, and the unit's start.
FEW = 12


def retry_units(unit):
    name = unit.removesuffix(".service")
    return [f"orvik-retry@{name}.timer", f"orvik-retry@{name}.service"]


def limit_hits(board, unit):
    """When systemd refused to start the unit, its start limit spent."""
    return [at for at, message in systemd_messages(board, unit) if START_LIMIT_HIT in message]


def test_a_source_killed_until_its_start_limit_is_spent_runs_again_after_the_cool_down(rig, tmp_path):
    board = booted(rig, tmp_path, kernel_arguments=SHORT_COOL_DOWN)
    wait_for_sources(board)
    unit = "raopd.service"
    kills = 0
    while not limit_hits(board, unit):
        assert kills < KILLS, board.text(f"journalctl -b -q -u {unit} | tail -40")
        pid = board.text(f"systemctl show -P MainPID {unit}").strip()
        board.shell(f"kill -KILL {pid}")
        kills += 1
        now = f"$(systemctl show -P MainPID {unit})"
        board.wait_for(f"systemctl -q is-failed {unit} || ! [ {now} = {pid} -o {now} = 0 ]", f"{unit} to start or fail")
    failed = limit_hits(board, unit)[0]
    print(f"Killed {kills} times; ended failed {failed:.0f} s after the boot")
    assert unit in board.text("systemctl --failed --plain --no-legend")
    board.wait_for(f"systemctl -q is-active {retry_units(unit)[0]}", f"{unit}'s cool-down", START)

    board.wait_for(f"systemctl -q is-active {unit}", f"{unit} to run again", COOL_DOWN + START)
    back = started_at(board, unit)[0]
    # The lines of its failure itself are the start limit's, as before.
    tried = journal_lines(board, failed + 1, back + 0.5, [unit, *retry_units(unit)])
    print(f"Running again {back - failed:.0f} s later ({COOL_DOWN} s cool-down), after {tried} journal lines of "
          "systemd's and the retry's")
    assert back - failed >= COOL_DOWN and tried <= FEW, board.text("journalctl -b -q -o short-monotonic | tail -40")
    wait_for_sources(board)
    assert board.text("systemctl is-system-running", check=False).strip() == "running"


def test_a_platform_that_comes_after_the_sources_spent_their_starts_finds_them_running_after_the_cool_down(rig, tmp_path):
    board = Board(rig, tmp_path, kernel_arguments=(*WITHOUT_PLATFORM, *SHORT_COOL_DOWN))
    board.power_on()
    units = package_units(board)
    first, came = start_platform_late(board, LATENESS)

    wait_for_sources(board)
    assert_all_up(board, units)
    hit = {unit: len(limit_hits(board, unit)) for unit in NEED_PLATFORM}
    late = {unit: started_at(board, unit)[0] - came for unit in NEED_PLATFORM}
    print(f"The platform came {came - first:.0f} s after the first source; its units' start limits were spent "
          f"{hit} times; each started for good this many seconds after it: " +
          ", ".join(f"{unit} {seconds:.0f}" for unit, seconds in late.items()))
    assert any(hit.values()) and max(late.values()) < COOL_DOWN + START, late


def test_without_the_platform_a_unit_fails_again_after_each_cool_down_and_is_quiet_between(rig, tmp_path):
    board = Board(rig, tmp_path, kernel_arguments=(*WITHOUT_PLATFORM, *SHORT_COOL_DOWN))
    board.power_on()
    hits = "$(journalctl -b -q _PID=1 UNIT={} | grep -c '" + START_LIMIT_HIT + "')"
    twice = " && ".join(f"[ {hits.format(unit)} -ge 2 ] && systemctl -q is-failed {unit}" for unit in NEED_PLATFORM)
    board.wait_for(twice, "the units that need the platform to fail twice", 600)
    board.wait_for(" && ".join(f"systemctl -q is-active {retry_units(unit)[0]}" for unit in NEED_PLATFORM),
                   "their next cool-downs")
    tries = {}
    for unit in NEED_PLATFORM:
        messages = systemd_messages(board, unit)
        ended, again = limit_hits(board, unit)[:2]
        # Its first line after the end of its first five starts is its next try's.
        tried = next(at for at, _ in messages if at > ended + 1)
        first = journal_lines(board, messages[0][0], ended + 1, [unit])
        tries[unit] = (ended, tried, again, first, journal_lines(board, tried, again + 1, [unit, *retry_units(unit)]))
    print("Ended failed, tried again, ended failed again, in s since the boot; lines of the boot's starts and of the "
          "try: " + "; ".join(f"{unit} {e:.0f} {t:.0f} {a:.0f}: {f}, {l}" for unit, (e, t, a, f, l) in tries.items()))
    quiet_from, quiet_to = max(ended for ended, *_ in tries.values()) + 1, min(tried for _, tried, *_ in tries.values())
    quiet = journal_lines(board, quiet_from, quiet_to)
    print(f"Between the tries, {quiet_to - quiet_from:.0f} s in which none of them tried: {quiet} journal lines")
    assert all(tried - ended >= COOL_DOWN - 1 for ended, tried, *_ in tries.values()), tries
    assert all(lines <= first + FEW for *_, first, lines in tries.values()), tries
    assert quiet_to > quiet_from and quiet * 60 / (quiet_to - quiet_from) < QUIET, board.text(
        "journalctl -b -q -o short-monotonic | tail -80")


def wait_for_cool_downs(board):
    """Waits until each unit that needs the platform has failed and its cool-down is pending; returns when each
    failed, in seconds since the boot."""
    cooling = " && ".join(
        f"systemctl -q is-failed {unit} && systemctl -q is-active {retry_units(unit)[0]}" for unit in NEED_PLATFORM
    )
    board.wait_for(cooling, "the units that need the platform to fail and cool down", 600)
    return {
        unit: int(board.text(f"systemctl show -P InactiveEnterTimestampMonotonic {unit}")) / 1e6
        for unit in NEED_PLATFORM
    }


def retries_shown(board):
    shown = "systemctl --failed; systemctl list-timers --all 'orvik-retry@*'; journalctl -b -q -u 'orvik-retry@*'"
    return board.text(f"{shown} | tail -40", check=False)


def wait_until_running(board, timeout):
    """Waits for the units that need the platform to run again; returns when each started, in seconds since the
    boot."""
    try:
        board.wait_for(RUNNING, "the units to run again", timeout)
    except TimeoutError as error:
        pytest.fail(f"{error}\n{retries_shown(board)}")
    return {unit: started_at(board, unit)[0] for unit in NEED_PLATFORM}


def test_a_cool_down_that_ends_on_a_full_root_file_system_is_followed_by_another(rig, tmp_path):
    """A retry that cannot even start, as on a full disk, where systemd cannot set up its private /tmp, is a
    failure: the next cool-down follows it, and the unit is running within one cool-down of the disk being freed."""
    board = Board(rig, tmp_path, kernel_arguments=(*WITHOUT_PLATFORM, *SHORT_COOL_DOWN))
    board.power_on()
    wait_for_cool_downs(board)
    fill_root(board)
    filled = uptime(board)

    # Each unit's next retry, started on the full disk, has come and gone, or waits to be made again.
    tried = " && ".join(
        f"[ $(systemctl show -P InactiveExitTimestampMonotonic {service}) -gt {filled * 1e6:.0f} ] && "
        f"systemctl show -P SubState {service} | grep -qx 'dead\\|failed\\|auto-restart'"
        for service in (retry_units(unit)[1] for unit in NEED_PLATFORM)
    )
    board.wait_for(tried, "a retry of each unit on the full disk", 600)
    retries = {
        unit: board.text(
            f"systemctl show --property=Result,SubState --value {retry_units(unit)[1]}; "
            f"systemctl is-active {retry_units(unit)[0]}",
            check=False,
        ).split()
        for unit in NEED_PLATFORM
    }
    board.shell("rm -f /filler-*; sync")
    freed = uptime(board)
    start_platform(board)

    back = {unit: started - freed for unit, started in wait_until_running(board, COOL_DOWN + START).items()}
    print(f"Filled {filled:.0f} s after the boot; each retry on the full disk ended (result, state, cool-down): "
          f"{retries}; freed {freed:.0f} s; running again this many seconds after: " +
          ", ".join(f"{unit} {seconds:.0f}" for unit, seconds in back.items()))
    assert_all_up(board, package_units(board))
    assert board.text("systemctl is-system-running", check=False).strip() == "running", board.text("systemctl --failed")


def test_reloads_during_a_cool_down_do_not_put_the_try_off(rig, tmp_path):
    """Every installation, enable or disable reloads systemd: the cool-down still counts from the failure."""
    board = Board(rig, tmp_path, kernel_arguments=(*WITHOUT_PLATFORM, *SHORT_COOL_DOWN))
    board.power_on()
    failed = wait_for_cool_downs(board)
    start_platform(board)

    deadline = max(failed.values()) + COOL_DOWN + START
    reloads = []
    while True:
        board.shell("systemctl daemon-reload")
        reloads.append(uptime(board))
        try:
            board.wait_for(RUNNING, "the units to run again", RELOADS_APART)
            break
        except TimeoutError:
            if reloads[-1] > deadline:
                pytest.fail(f"Not running again {reloads[-1] - min(failed.values()):.0f} s after the first failure, "
                            f"after {len(reloads)} reloads\n{retries_shown(board)}")
    back = {unit: started_at(board, unit)[0] for unit in NEED_PLATFORM}
    after = {unit: back[unit] - failed[unit] for unit in NEED_PLATFORM}
    print(f"{len(reloads)} reloads, {RELOADS_APART} s apart, from {reloads[0] - min(failed.values()):.0f} s after "
          f"the first failure; running again this many seconds after each failed ({COOL_DOWN} s cool-down): " +
          ", ".join(f"{unit} {seconds:.0f}" for unit, seconds in after.items()))
    assert all(COOL_DOWN <= seconds < COOL_DOWN + START for seconds in after.values()), after
    assert_all_up(board, package_units(board))


def test_a_unit_that_fails_again_while_its_cool_down_is_pending_is_tried_when_it_ends(rig, tmp_path):
    """An administrator's reset-failed and start, the platform still missing, spends the unit's starts again before
    the pending cool-down ends: that cool-down stands and still starts the unit."""
    cool_down = 150
    board = Board(rig, tmp_path, kernel_arguments=(*WITHOUT_PLATFORM, f"orvik-test.cool-down={cool_down}s"))
    board.power_on()
    unit = "raopd.service"
    cooling = f"systemctl -q is-failed {unit} && systemctl -q is-active {retry_units(unit)[0]}"
    board.wait_for(cooling, f"{unit} to fail and cool down", 600)
    first = int(board.text(f"systemctl show -P InactiveEnterTimestampMonotonic {unit}")) / 1e6
    due = first + cool_down

    board.shell(f"systemctl reset-failed {unit} && systemctl --no-block start {unit}")
    board.wait_for(f"systemctl -q is-failed {unit} && [ $(systemctl show -P InactiveEnterTimestampMonotonic {unit}) "
                   f"-gt {first * 1e6:.0f} ]", f"{unit} to fail again", cool_down)
    again = int(board.text(f"systemctl show -P InactiveEnterTimestampMonotonic {unit}")) / 1e6
    assert again < due, (first, again)
    start_platform(board)

    try:
        board.wait_for(f"systemctl -q is-active {unit}", f"{unit} to run again", due + START - uptime(board))
    except TimeoutError as error:
        pytest.fail(f"{error}\n{retries_shown(board)}")
    back, _ = started_at(board, unit)
    print(f"Failed {first:.0f} s after the boot and again at {again:.0f} s; running again at {back:.0f} s "
          f"({cool_down} s cool-down)")
    assert due <= back < due + START, (first, again, back)
