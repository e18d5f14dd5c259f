"""What the card plays once a seek has jumped: the new position without a hole in it."""

import numpy as np

from rig import audio
from rig.waiting import wait_for
from spotify import tracks
from spotify.tracks import RATE

HICCUP = RATE // 100  # what the virtual card may drop now and then


def silence_after_the_jump(speaker, start, second):
    """Waits for a second of sound after the first frame near `second` recorded from `start`, and returns the
    silent frames in it."""

    def the_second_after():
        recording = speaker.card.recording()[start:]
        numbers = audio.counter_numbers(recording)
        sound = recording.any(axis=1)
        near = np.flatnonzero(sound & (np.abs(numbers / RATE - second) < 0.5))
        return len(near) > 0 and len(recording) - near[0] > RATE and [sound[near[0] : near[0] + RATE]]

    (sound,) = wait_for(the_second_after, f"a second of audio from second {second}")
    return int(np.count_nonzero(~sound))


def test_a_seek_while_playing_leaves_no_hole_in_the_new_position(speaker):
    service = speaker.service
    service.play([tracks.counter_flac("long", 120)])
    speaker.card.wait_for_sound(RATE)
    for second in (80, 10, 60, 30, 100, 5):
        start = len(speaker.card.recording())
        service.command(seek_to=second * 1000)
        assert silence_after_the_jump(speaker, start, second) < HICCUP, f"silence after the seek to {second}"
    service.stop()
    speaker.assert_no_errors()
