"""What the journal keeps of the daemons: each line at its own priority, its text as the daemon wrote it."""

import json

import pytest

from board.device import booted

pytestmark = [pytest.mark.board, pytest.mark.deadline(1200)]


def journal(board, *selection):
    """The priority and text of each entry of this boot that the selection names."""
    # Only the entries: journalctl's own complaints come on standard error, which the console also carries.
    shown = board.text(f"journalctl -b -o json --output-fields=PRIORITY,MESSAGE {' '.join(selection)} 2>/dev/null")
    lines = [line for line in shown.splitlines() if line.startswith("{")]
    return [(int(entry["PRIORITY"]), entry["MESSAGE"]) for entry in map(json.loads, lines)]


def test_a_daemons_errors_and_warnings_reach_the_journal_at_their_priorities(rig, tmp_path):
    board = booted(rig, tmp_path)
    # The installed player, run as a unit of another name on a bus that the board does not have: it warns that
    # it installs its crash handler, then fails.
    board.shell("systemd-run --wait --unit=journal-probe /usr/bin/ovkplayerd --backtrace --bus session", check=False)
    probe = "_SYSTEMD_UNIT=journal-probe.service"
    assert (4, "Installing backtrace exit handler") in journal(board, probe)
    errors = journal(board, "-p err", probe)
    assert [priority for priority, _ in errors] == [3], errors
    assert errors[0][1].startswith("Failed to get dbus connection: "), errors

    # The package's own units: the player's start is a notice, and the action service finds no host table at the
    # first boot, which is no failed expectation.
    assert (5, "ovkplayerd start") in journal(board, "-u ovkplayerd")
    assert [text for _, text in journal(board, "-u ovkactiond") if "ExpectTrue" in text] == []
