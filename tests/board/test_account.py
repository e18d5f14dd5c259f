"""When the rig takes a failed recording for the emulated machine's loss, so that the scenario runs again: only
where every frame that it lacks was lost at a silent stretch that a stall explains, no more frames than the
stretch was silent, and nothing was heard again."""

import numpy as np
import pytest

from board.device import FADE, RATE, dry_spells, lost_only_where_it_stood
from rig import audio

FILE = audio.counter(6 * RATE)


def recording(*pieces):
    """The file's frames from `start` to `end` for each (start, end), silence for each number of frames."""
    silence = lambda frames: np.zeros((frames, 2), np.int32)
    parts = [silence(piece) if isinstance(piece, int) else FILE[piece[0] : piece[1]] for piece in pieces]
    return np.concatenate([silence(RATE), *parts, silence(RATE)])


STALL = RATE // 4  # silent frames where the machine stood still
AT = 2 * RATE


@pytest.mark.parametrize(
    "pieces, explained, lost_to_the_emulator",
    [
        # 168 frames lost where the machine stood still, as a busy guest loses them.
        (((0, AT), STALL, (AT + 168, len(FILE))), True, True),
        # Only silence inserted: the file was heard whole, so nothing needs explaining.
        (((0, AT), STALL, (AT, len(FILE))), True, False),
        # The same loss, where no stall explains the silence.
        (((0, AT), STALL, (AT + 168, len(FILE))), False, False),
        # Lost where it stood, and 1,000 frames more elsewhere with no silence at all.
        (((0, AT), STALL, (AT + 168, 4 * RATE), (4 * RATE + 1000, len(FILE))), True, False),
        # The last two seconds never played.
        (((0, AT), STALL, (AT + 168, 4 * RATE)), True, False),
        # More lost than the stretch was silent.
        (((0, AT), STALL, (AT + STALL + 1, len(FILE))), True, False),
        # Lost where it stood, then a frame heard again after the next stretch.
        (((0, AT), STALL, (AT + 168, 4 * RATE), STALL, (4 * RATE - 1, len(FILE))), True, False),
    ],
)
def test_a_recording_is_the_emulators_loss_only_where_stalls_explain_each_lost_frame(
    pieces, explained, lost_to_the_emulator
):
    recorded = recording(*pieces)
    spells = dry_spells(recorded) if explained else []
    assert lost_only_where_it_stood(recorded, spells, FILE[FADE:-FADE]) == lost_to_the_emulator
