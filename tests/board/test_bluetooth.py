"""The Bluetooth sink on the board, under its own unit: a virtual adapter stands in for the radio and a stand-in
takes BlueZ's name on the bus, with a phone that the test connects. Its A2DP stream is heard at the loopback."""

import pytest

from board.device import FADE, RATE, assert_up, booted, call, registered, recording, start_recording, wait_for_state
from board.machine import TIMEOUT
from rig import audio
from rig import player as p
from rig.waiting import wait_for
from sources.bluez import encode_sbc

pytestmark = [pytest.mark.board, pytest.mark.deadline(1200)]

SINK = "a2dp-sinkd.service"
ADAPTER = "/org/bluez/hci0"  # the virtual adapter, the board's only one
STANDIN = "org.orvik.BluezStandin"


def phone(board, method, *arguments):
    call(board, 0, "org.bluez", ADAPTER, f"{STANDIN}.{method}", *arguments)


def test_a_phones_stream_is_heard_through_the_confined_sink(rig, tmp_path):
    board = booted(rig, tmp_path)
    assert board.text(f"systemctl is-active {SINK}").strip() == "active", board.text(f"journalctl -b -u {SINK}")
    assert board.text(f"systemctl show --property=User --value {SINK}").strip() == "1000"
    wait_for(lambda: "bluetooth" in registered(board), "the sink to register with the player", TIMEOUT)
    board.shell("mkdir -p /run/bluez-standin")
    board.put("/run/bluez-standin/phone.sbc", encode_sbc(rig, tmp_path, audio.tone(1000, 3)))

    start_recording(board)
    phone(board, "ConnectPhone")
    wait_for_state(board, p.PLAYING)
    # Four seconds of sound after the player has begun.
    wanted = int(board.text("stat -c %s /run/recording.raw")) + 4 * RATE * 4
    board.wait_for(f"[ $(stat -c %s /run/recording.raw) -ge {wanted} ]", "four seconds of the phone's sound")
    phone(board, "LeavePhone")
    wait_for_state(board, p.IDLE)

    heard = recording(board)
    journal = board.text(f"journalctl -b -u {SINK} -u bluetooth-standin -u ovkplayerd | tail -60")
    assert len(heard) > 3 * RATE, f"heard {len(heard)} frames\n{journal}"
    middle = heard[FADE:-FADE]
    assert audio.pitch(middle) == pytest.approx(1000, abs=10), journal
    # The tone's level is a quarter of full scale; the phone asks for full volume.
    assert abs(middle[:, 0]).max() > 0.15 * 32768, journal
    print(f"Heard {len(heard) / RATE:.1f} s at {audio.pitch(middle):.0f} Hz, peak {abs(middle[:, 0]).max()}")
    assert_up(board, [SINK, "bluetooth-standin.service"])
    assert board.text("systemctl list-units --failed --no-legend --plain").strip() == ""
