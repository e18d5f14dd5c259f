"""A player that falls behind its card: the card plays silence until the player is back, never music that it has
played already."""

import pytest

from board.device import (
    RATE,
    booted,
    dry_spells,
    play_counter,
    put_counter,
    recording,
    replays,
    start_recording,
    wait_for_state,
)
from rig import audio
from rig import player as p

pytestmark = [pytest.mark.board, pytest.mark.deadline(1200)]

STALLS = 3
STALL_SECONDS = 0.5  # more than the output's 200 ms ring


def test_a_player_stalled_for_longer_than_its_output_buffer_leaves_silence_and_no_old_music(rig, tmp_path):
    board = booted(rig, tmp_path)
    put_counter(board, tmp_path, 10)
    start_recording(board)
    play_counter(board)
    player = board.text("systemctl show -P MainPID ovkplayerd").strip()
    parameters = board.text("cat /proc/asound/Loopback/pcm0p/sub0/sw_params")
    for _ in range(STALLS):
        # A second of sound before each stall.
        wanted = int(board.text("stat -c %s /run/recording.raw")) + RATE * 4
        board.wait_for(f"[ $(stat -c %s /run/recording.raw) -ge {wanted} ]", "a second of sound")
        board.shell(f"kill -STOP {player}; sleep {STALL_SECONDS}; kill -CONT {player}")
    wait_for_state(board, p.IDLE)
    heard = recording(board)
    recorded = audio.from_pcm(board.get("/run/recording.raw"))

    spells, again = dry_spells(recorded), replays(heard)
    why = f"dry spells (first frame, frames) {spells}\nthe count going back (frame, next frame heard) {again}\n"
    why += f"the card's software parameters while it played:\n{parameters}"
    # Else the stalls were too short to prove anything.
    assert len(spells) >= STALLS, why
    assert again == [], why
    print(f"{len(spells)} dry spells (first frame, frames): {spells}, no frame heard twice")
