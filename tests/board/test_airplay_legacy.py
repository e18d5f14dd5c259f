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


# The sender's first sync comes before the player's clock runs, and this slow machine delays each pull and
# each timing reply by milliseconds: the stream must be placed once, from the pulls at the player's pace, and
# must not be resampled for the noise of its readings, as sender and receiver keep one clock here.
def test_a_legacy_session_is_heard_whole(rig, tmp_path):
    board = booted(rig, tmp_path)
    board.wait_for(f"ss -Htln 'sport = :{PORT}' | grep -q .", "raopd's RTSP server")
    start_recording(board)
    # The sender does little more than sleep while it plays, so it keeps the priority of a machine of its own.
    said = board.text(f"python3 {SENDER} {SECONDS} {PORT}", timeout=SECONDS * 10 + 60)
    heard = recording(board)
    logged = board.text("journalctl -b -u raopd | grep -E 'clock_ready|Concealed|Reset RTP offset|lost,' | tail -20")
    assert_heard(board, audio.counter(SECONDS * RATE), heard, f"the sender: {said}\nraopd:\n{logged}")
