"""A legacy AirPlay session on the board: a sender of the older kind on the board's own loopback (the emulated
network carries no UDP from this machine) plays the counter signal to raopd, and the loopback must hear every frame
of it, once and in order."""

import pytest

from board.device import RATE, assert_heard, booted, recording, start_recording
from rig import audio

pytestmark = [pytest.mark.board, pytest.mark.deadline(1200)]

SECONDS = 8
PORT = 7000
SENDER = "/usr/local/lib/orvik-test/legacy-sender.py"


# Where a stream starts before the player's clock is ready, raopd places the first sync by an estimate of when
# its samples are heard that moves by some 200 ms once the clock is ready, resets the offset at the next sync and
# conceals the gap; and while it steers its rate to the sender's clock, the frames that it plays are no longer
# the sender's. The recording shows no stall of the machine where either happens.
@pytest.mark.xfail(strict=True, reason="raopd loses and reshapes a legacy stream's frames on the board")
def test_a_legacy_session_is_heard_whole(rig, tmp_path):
    board = booted(rig, tmp_path)
    board.wait_for(f"ss -Htln 'sport = :{PORT}' | grep -q .", "raopd's RTSP server")
    start_recording(board)
    # The sender does little more than sleep while it plays, so it keeps the priority of a machine of its own.
    said = board.text(f"python3 {SENDER} {SECONDS} {PORT}", timeout=SECONDS * 10 + 60)
    heard = recording(board)
    logged = board.text("journalctl -b -u raopd | grep -E 'clock_ready|Concealed|Reset RTP offset|lost,' | tail -20")
    assert_heard(board, audio.counter(SECONDS * RATE), heard, f"the sender: {said}\nraopd:\n{logged}")
