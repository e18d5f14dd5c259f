"""What the scenarios on the units' starts share: the platform service held back and started late, a full root file
system, the clock of the board, and what systemd and the journal tell of a unit."""

import json

from board.device import unit_states
from board.machine import TIMEOUT
from rig.waiting import wait_for

PLATFORM = "platform-standin.service"
# The image's platform stand-in is kept from starting with the boot.
WITHOUT_PLATFORM = (f"systemd.mask={PLATFORM}",)
# The unit that is started in its place, by hand, under a name of its own, since the boot masked the image's.
LATE_PLATFORM = "platform-late.service"
# The units whose daemons end at start when the platform service does not answer.
NEED_PLATFORM = ["mcuinput.service", "raopd.service", "spotify-connectd.service"]
# How long a unit's program runs before it counts as having started: a start that fails ends sooner.
STAYS_UP = 20
# What the whole board writes to its journal in a minute while no unit is starting.
QUIET = 60
# What systemd says when it refuses a start because the unit's start limit is spent.
START_LIMIT_HIT = "Start request repeated too quickly"


def start_platform(board):
    board.shell(
        f"systemd-run --unit={LATE_PLATFORM} --property=Type=dbus --property=BusName=com.vantrell.platform"
        " /usr/local/bin/platform-standin"
    )


def start_platform_late(board, lateness):
    """Starts the platform service `lateness` seconds after the first of the units that need it started; returns
    when that unit started and when the platform did, in seconds since the boot."""
    started = " && ".join(f"journalctl -b -q _PID=1 UNIT={unit} | grep -q ." for unit in NEED_PLATFORM)
    board.wait_for(started, "the sources to start", 300)
    first = min(systemd_messages(board, unit)[0][0] for unit in NEED_PLATFORM)
    board.wait_for(f"awk '{{ exit !($1 >= {first + lateness}) }}' /proc/uptime", f"{lateness} s after the sources")
    start_platform(board)
    return first, uptime(board)


def fill_root(board):
    """Takes every free block of the root file system, those kept for root included."""
    # ext4 keeps some of what it counts as free for itself, so the sizes halve until one fits.
    board.shell(
        "size=$(( $(stat -f -c '%f * %S' /) )); part=0; while [ $size -ge 65536 ]; do"
        " if fallocate -l $size /filler-$part 2>/dev/null; then part=$((part + 1)); else size=$((size / 2)); fi; done"
    )
    # What is left, a block at a time, up to the error that says it is full.
    _, output = board.shell("dd if=/dev/zero of=/filler-rest bs=4k status=none; sync", check=False)
    assert b"No space left on device" in output, output
    assert board.text("stat -f -c %a /").strip() == "0"


def uptime(board):
    return float(board.text("cut -d ' ' -f 1 /proc/uptime"))


def systemd_messages(board, unit):
    """What systemd logged of the unit: (seconds since boot, text), oldest first."""
    # The console carries standard error too, where journalctl may complain of a journal file that is being
    # written meanwhile: only its entries are read.
    shown = board.text(f"journalctl -b -q -o json --output-fields=MESSAGE _PID=1 UNIT={unit} 2>/dev/null")
    entries = (json.loads(line) for line in shown.splitlines() if line.startswith("{"))
    return [(int(entry["__MONOTONIC_TIMESTAMP"]) / 1e6, entry.get("MESSAGE", "")) for entry in entries]


def journal_lines(board, start, end, units=()):
    """Lines that the boot's journal holds from `start` to `end`, in seconds since the boot: all of them, or those
    of the given units and of systemd about them."""
    matches = " + ".join(f"_SYSTEMD_UNIT={unit} + UNIT={unit}" for unit in units)
    times = f"journalctl -b -q -o short-monotonic {matches} | sed -n 's/^\\[ *\\([0-9.]*\\)\\].*/\\1/p'"
    return int(board.text(f"{times} | awk '$1 >= {start} && $1 < {end}' | wc -l"))


def up_or_skipped(state):
    active, condition, checked, _restarts = state
    return active == "active" or (active == "inactive" and condition == "no" and checked)


def started_at(board, unit):
    """When the unit's program last started, in seconds since the boot, and whether it is active."""
    shown = board.text(f"systemctl show --property=ActiveState,ExecMainStartTimestampMonotonic {unit}")
    fields = dict(line.split("=", 1) for line in shown.split())
    return int(fields["ExecMainStartTimestampMonotonic"]) / 1e6, fields["ActiveState"] == "active"


def running_for(board, unit, seconds):
    """Whether the unit's program has run that long: longer than a start that fails takes on the emulated machine."""
    started, active = started_at(board, unit)
    return active and uptime(board) - started >= seconds


def assert_all_up(board, units):
    """Once the units that need the platform have stayed up, every unit of the package is up."""
    for unit in NEED_PLATFORM:
        wait_for(lambda: running_for(board, unit, STAYS_UP), f"{unit} to stay up", TIMEOUT)
    states = unit_states(board, units)
    assert all(map(up_or_skipped, states.values())), board.text("systemctl --failed; journalctl -b -q | tail -60")
    return states
