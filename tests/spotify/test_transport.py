"""Starting at a position, seeking, pausing and skipping, as heard from the sound card."""

import time

import numpy as np
import pytest

from rig import audio, player
from rig.waiting import wait_for
from spotify import tracks
from spotify.cdn import Fault, FaultyProxy
from spotify.playback_service import NEW_MACHINE, PAUSE_OR_RESUME, SEEK, TRANSITION
from spotify.tracks import RATE

OTHER_TRACK = 1000  # the second at which the counter of a second track starts


def seconds_heard(speaker):
    return audio.counter_numbers(speaker.card.heard()) / RATE


def assert_continues_from(speaker, second):
    """Waits for the jump, and for a second of audio after it, which must be unbroken. Seeks are approximate."""

    def after_the_jump():
        seconds = seconds_heard(speaker)
        near = np.flatnonzero(np.abs(seconds - second) < 0.5)
        return len(near) > 0 and len(seconds) - near[0] > RATE and [seconds[near[0] :]]

    (seconds,) = wait_for(after_the_jump, f"audio from second {second}")
    assert_unbroken(seconds)


def assert_unbroken(seconds):
    # The sink trims a few frames after an underrun, which a busy machine can cause.
    steps = np.diff(seconds)
    assert steps.min() > 0 and steps.max() < 0.1


@pytest.fixture
def remote(speaker):
    """A controller on the bus, through which the local user's requests reach the daemon."""
    return speaker.player.register("remote", controller=True).control


def test_a_start_at_a_position_and_seeks_while_downloading(speaker, remote):
    service = speaker.service
    service.play([tracks.counter_flac("long", 120)], position_ms=40_000)
    assert service.expect_update(NEW_MACHINE).status.position_ms == 40_000
    assert_continues_from(speaker, 40)
    assert seconds_heard(speaker).min() > 39.5

    service.command(seek_to=80_000)
    assert_continues_from(speaker, 80)
    remote.call("SeekOffset", "u", 10_000)
    assert service.expect_update(SEEK).status.position_ms == 10_000
    assert_continues_from(speaker, 10)
    service.command(seek_to=0)
    assert_continues_from(speaker, 0)

    service.stop()
    assert 3000 < service.reports.expect(bool).ms_played < 30_000, "the jumps are not time played"
    speaker.assert_no_errors()


def test_a_seek_in_a_fully_delivered_track_still_leads_into_the_next(speaker):
    service = speaker.service
    # The ring holds all of the first.
    service.play([tracks.counter_flac("first", 4.5), tracks.counter_flac("second", 3, first=int(4.5 * RATE))])
    speaker.daemon.wait_for_log("Track fully delivered")
    speaker.card.wait_for_sound(RATE // 10)
    service.command(seek_to=3800, paused=True)
    speaker.daemon.wait_for_log("CallbackSeekNotify 3800")
    service.command(paused=False)
    wait_for(lambda: seconds_heard(speaker)[-1] > 6, "the second track")
    assert_continues_from(speaker, 3.8)
    assert "Restarting playing track" in speaker.daemon.log
    speaker.assert_no_errors()


def test_a_seek_after_the_download_has_moved_on_to_the_next_track(pulled_speaker):
    # Ring and buffer together hold both tracks, but the ring alone not the first.
    speaker = pulled_speaker
    first, second = tracks.counter_flac("first", 7), tracks.counter_flac("second", 1, first=7 * RATE, compress=True)
    speaker.service.play([first, second])
    speaker.service.wait_for_download(second)
    speaker.service.command(seek_to=3000)
    speaker.daemon.wait_for_log("CallbackSeekNotify 3000")

    numbers = audio.counter_numbers(speaker.pull_until(lambda: len(speaker.service.reports) == 2))
    assert abs(numbers[0] / RATE - 3) < 0.5
    assert np.array_equal(numbers, np.arange(numbers[0], 8 * RATE))
    speaker.assert_no_errors()


@pytest.mark.parametrize("encode", [tracks.vorbis, tracks.mp3])
def test_lossy_formats_start_near_a_position(pulled_speaker, encode):
    noise = np.random.default_rng(1).integers(-300, 300, (30 * RATE, 2))
    track = encode("steps", np.concatenate([audio.tone(400 + 100 * step, 2) for step in range(15)]) + noise)
    pulled_speaker.service.play([track], position_ms=21_000)
    assert audio.pitch(pulled_speaker.pull_frames(RATE // 4)) == pytest.approx(1400, abs=20)
    pulled_speaker.assert_no_errors()


@pytest.mark.parametrize("media_format", [tracks.VORBIS, tracks.FLAC])
def test_a_start_in_the_middle_of_an_undecodable_track_moves_on(pulled_speaker, media_format):
    garbage = tracks.Track("garbage", media_format, bytes(range(128)) * 500, audio.counter(5 * RATE))
    sound = tracks.counter_flac("sound", 1)
    pulled_speaker.service.play([garbage, sound], position_ms=2000)
    assert np.array_equal(pulled_speaker.pull_frames(RATE), sound.frames)


def test_a_long_pause_loses_nothing_and_costs_no_cdn_attempt(speaker, remote):
    speaker.service.play([tracks.counter_flac("long", 60)])
    speaker.card.wait_for_sound(RATE)
    remote.call("Pause")
    assert speaker.service.expect_update(PAUSE_OR_RESUME).state.paused
    speaker.player.wait_for_state(player.PAUSED)
    time.sleep(10)  # twice the socket's time-out
    heard = len(speaker.card.heard())
    speaker.service.command(paused=False)
    speaker.card.wait_for_sound(heard + 7 * RATE)  # more than the ring held
    assert_unbroken(seconds_heard(speaker))
    assert "retry on timeout" not in speaker.daemon.log
    speaker.assert_no_errors()


def test_a_skip_after_a_paused_start_plays_nothing_of_the_first_track(speaker, remote):
    first, second = tracks.counter_flac("first", 30), tracks.counter_flac("second", 30, first=OTHER_TRACK * RATE)
    speaker.service.play([first, second], paused=True)
    speaker.player.wait_for_item(TrackName="first")
    speaker.daemon.wait_for_log("SpNotifyTrackLength")
    remote.call("Next")
    speaker.service.expect_update(TRANSITION)
    assert_continues_from(speaker, OTHER_TRACK)
    assert seconds_heard(speaker).min() >= OTHER_TRACK
    speaker.assert_no_errors()


def test_a_transfer_in_the_middle_of_a_transfer_wins(speaker):
    first, second = tracks.counter_flac("first", 60), tracks.counter_flac("second", 60, first=OTHER_TRACK * RATE)
    # Its seek never completes, because the download hangs before the decoder has enough.
    stalling = FaultyProxy(Fault(after=10_000), *4 * [Fault(after=0, stall=True)])
    speaker.service.urls[first.name] = [stalling.url(first.name)]
    speaker.service.play([first], position_ms=30_000)
    speaker.daemon.wait_for_log("setting pending seek")
    speaker.service.play([second], position_ms=20_000)
    assert_continues_from(speaker, OTHER_TRACK + 20)

    for position_ms in (30_000, 40_000):
        speaker.service.play([second], position_ms=position_ms)
    assert_continues_from(speaker, OTHER_TRACK + 40)
    speaker.assert_no_errors()
