"""A full root file system: raopd started on it stays up and answers, and the other daemons stay up."""

import time

import pytest

from airplay.rtsp import RtspConnection
from board.device import booted, package_units, wait_for_sources
from board.machine import TIMEOUT
from board.units import fill_root

pytestmark = [pytest.mark.board, pytest.mark.deadline(1200)]

AIRPLAY = 7000
# raopd died some five seconds after each start, and systemd started it again eight seconds later.
WATCHED = 40
KILLED_BY_SIGBUS = "status=7/BUS"


def started(board, units):
    """Each unit's main process and its count of restarts."""
    shown = board.text(f"systemctl show --property=Id,MainPID,NRestarts {' '.join(units)}")
    blocks = (dict(line.split("=", 1) for line in block.splitlines()) for block in shown.strip().split("\n\n"))
    return {fields["Id"]: (fields["MainPID"], fields["NRestarts"]) for fields in blocks}


def test_with_the_root_file_system_full_raopd_starts_stays_up_and_answers(rig, tmp_path):
    board = booted(rig, tmp_path, forwards=[(AIRPLAY, AIRPLAY)])
    wait_for_sources(board)
    fill_root(board)
    units = [unit for unit in package_units(board) if unit.endswith(".service")]
    board.shell("systemctl restart raopd.service", timeout=TIMEOUT)
    board.wait_for("systemctl is-active -q raopd.service", "raopd to start")
    board.wait_for(f"ss -Htln 'sport = :{AIRPLAY}' | grep -q .", "raopd's port")
    first = started(board, units)
    time.sleep(WATCHED)  # what is watched for is a death that does not come, so there is no event to wait for

    now = started(board, units)
    journal = board.text("journalctl -b -u raopd.service -o cat")
    print(f"raopd on a full root file system for {WATCHED} s: restarts {first['raopd.service'][1]} -> "
          f"{now['raopd.service'][1]}, SIGBUS {journal.count(KILLED_BY_SIGBUS)}")
    print("changed:", {unit: (first[unit], now[unit]) for unit in units if first[unit] != now[unit]})
    assert now["raopd.service"] == first["raopd.service"], journal[-4000:]
    assert KILLED_BY_SIGBUS not in journal, journal[-4000:]
    options = RtspConnection.connect("127.0.0.1", AIRPLAY).request("OPTIONS", "*", {})
    assert (options.status, options.headers["Server"]) == (200, "AirTunes/366.0")

    # Nor did the others die of the full disk meanwhile.
    assert now == first, board.text("journalctl -b -p warning -o short-precise | tail -80")
