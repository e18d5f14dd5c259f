"""A legacy AirPlay session on the board: a sender of the older kind on the board's own loopback (the emulated
network carries no UDP from this machine) plays the counter signal to raopd, and the loopback must hear every frame
of it, once and in order."""

import plistlib
import re
import statistics

import pytest

from board.device import RATE, assert_heard, booted, recording, start_recording
from rig import audio

pytestmark = [pytest.mark.board, pytest.mark.deadline(1200)]

SECONDS = 8
PORT = 7000
SENDER = "/usr/local/lib/orvik-test/legacy-sender.py"
# raopd logs each reading of the sender's sync packets at this setting, which it reads as it starts.
LOG_SETTINGS = "/home/ovmc/Library/Preferences/raopd.plist"
SYNC_LINE = re.compile(r"RTP Sync: New +(\d+)")


def reading_spread(log):
    """How far the offsets that raopd read from the sync packets stray, in ms: the mean distance of each step
    between two readings from the mean step, and the largest."""
    offsets = [int(found) for found in SYNC_LINE.findall(log)]
    steps = [((later - earlier + 2**31) % 2**32) - 2**31 for earlier, later in zip(offsets, offsets[1:])]
    if len(steps) < 2:
        return f"{len(offsets)} readings"
    trend = statistics.mean(steps)
    strays = [abs(step - trend) * 1000 / RATE for step in steps]
    return f"{len(offsets)} readings, steps straying {statistics.mean(strays):.2f} ms on average, {max(strays):.2f} at most"


# The sender's first sync comes before the player's clock runs, and this slow machine delays each pull and
# each timing reply by milliseconds: the stream must be placed once, from the pulls at the player's pace, and
# must not be resampled for the noise of its readings, as sender and receiver keep one clock here.
def test_a_legacy_session_is_heard_whole(rig, tmp_path):
    board = booted(rig, tmp_path)
    settings = plistlib.dumps({"logconfig": "AirPlayReceiverSkew:level=verbose"}, fmt=plistlib.FMT_BINARY)
    board.shell(f"mkdir -p {LOG_SETTINGS.rsplit('/', 1)[0]}")
    board.put(LOG_SETTINGS, settings)
    board.shell("chown -R ovmc: /home/ovmc/Library && systemctl restart raopd")
    board.wait_for(f"ss -Htln 'sport = :{PORT}' | grep -q .", "raopd's RTSP server")
    start_recording(board)
    # The sender does little more than sleep while it plays, so it keeps the priority of a machine of its own.
    said = board.text(f"python3 {SENDER} {SECONDS} {PORT}", timeout=SECONDS * 10 + 60)
    heard = recording(board)
    journal = board.text("journalctl -b -u raopd -o cat")
    logged = "\n".join(line for line in journal.splitlines() if re.search("clock_ready|Concealed|Reset RTP offset|RTP Skew|Applying|lost,", line))
    spread = reading_spread(journal)
    # The spread is what steering must not take for drift; it is reported whether or not the session held.
    told = f"the sender: {said}\nsync readings: {spread}\nraopd:\n{logged}"
    print(told)
    assert_heard(board, audio.counter(SECONDS * RATE), heard, told)
    assert SYNC_LINE.search(journal), "raopd logged no sync reading, so what it steered for is unknown"
