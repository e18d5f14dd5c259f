"""A power cut during play: the pairings, the home and the name that AirPlay controllers gave the device are there
after the next boot, and the device plays."""

import time

import pytest

from airplay import pairing
from airplay.pairing import HOME_ADMIN, ORDINARY, Controller
from airplay.rtsp import RtspConnection
from airplay.sender import SETUP_CODE
from board.device import (
    assert_heard,
    booted,
    call,
    play_counter,
    put_counter,
    recorded,
    wait_for_sources,
    wait_for_state,
)
from board.machine import TIMEOUT
from rig import player as p

pytestmark = [pytest.mark.board, pytest.mark.deadline(1500)]

AIRPLAY = 7000
NAME = "Den Speaker"
COMMIT_INTERVAL = 5  # seconds: ext4's default, which the image keeps
HOME = ("com.vantrell.airplay", "/com/vantrell/airplay", "com.vantrell.airplay.IsHomeMember")


def connected(board):
    """A control connection through the forward, once raopd listens: the forward takes connections before."""
    board.wait_for(f"ss -Htln 'sport = :{AIRPLAY}' | grep -q .", "raopd's port")
    return RtspConnection.connect("127.0.0.1", AIRPLAY)


def answer(connection, method, path, **content):
    response = connection.request(method, path, **content)
    assert response.status == 200, f"{method} {path}: {response.start_line}"
    return response


def verified(board, controller, kind):
    connection = connected(board)
    try:
        pairing.pair_verify(connection, controller, kind)
    except pairing.Refused as refused:
        before = board.text("journalctl -b -1 -u raopd | tail -30", check=False)
        raise AssertionError(f"{refused} for a controller of kind {kind}; raopd before the cut:\n{before}") from refused
    return connection


def advertised(board, name, kind):
    """Avahi resolves the service that raopd published under that name."""
    command = "gdbus call --system --dest org.freedesktop.Avahi --object-path / "
    command += f"--method org.freedesktop.Avahi.Server.ResolveService -- -1 -1 '{name}' {kind} local -1 0"
    board.wait_for(command, f"Avahi to resolve {name!r} of {kind}", TIMEOUT)


def test_the_pairings_the_home_and_the_name_outlive_a_power_cut_during_play(rig, tmp_path):
    board = booted(rig, tmp_path, forwards=[(AIRPLAY, AIRPLAY)])
    frames = put_counter(board, tmp_path, 12)
    wait_for_sources(board)
    # The owner pairs as a phone does, and from its verified link adds an administrator to the home.
    owner, admin = Controller(), Controller()
    pairing.pair_setup(connected(board), owner, SETUP_CODE)
    link = verified(board, owner, ORDINARY)
    identifier = answer(link, "GET", "/info").plist["deviceID"]

    play_counter(board)
    pairing.add_pairing(link, admin, admin=True)
    admin.accessory_key = owner.accessory_key
    settings = {"Device_Name": NAME, "Enable_HK_Access_Control": True}
    configured = answer(link, "POST", "/configure", plist={"ConfigurationDictionary": settings}).plist
    written = time.monotonic()
    wait_for_state(board, p.PLAYING)
    board.power_cut()
    cut_after = time.monotonic() - written
    print(f"The power was cut {cut_after:.1f} s after the last write, during play")
    # Later than the file system's commit interval, its journal would have kept writes that were never synced.
    assert cut_after < COMMIT_INTERVAL, f"the cut came {cut_after:.1f} s after the last write"
    assert configured["Device_Name"] == NAME and configured["Enable_HK_Access_Control"]

    board.power_on()
    assert board.wait_until_running() == "running", board.text("systemctl --failed; journalctl -b -p warning | tail -80")
    administration = verified(board, admin, HOME_ADMIN)
    assert pairing.list_pairings(administration) == [admin.identifier]
    assert answer(administration, "GET", "/info").plist["name"] == NAME
    verified(board, owner, ORDINARY)
    assert call(board, 0, *HOME) == "(true,)\n"
    advertised(board, NAME, "_airplay._tcp")
    advertised(board, f"{identifier.replace(':', '').upper()}@{NAME}", "_raop._tcp")

    wait_for_sources(board)
    heard = recorded(board, play_counter)
    assert_heard(board, frames, heard, board.text("journalctl -b -u ovkplayerd | tail -40"))
    assert board.text("systemctl list-units --failed --no-legend --plain").strip() == ""
