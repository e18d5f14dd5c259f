"""Tracks follow each other without a gap, in every format, and the service hears of each."""

import numpy as np

from rig import audio
from rig.player import PAUSE, RESUME
from rig.waiting import wait_for
from spotify import tracks
from spotify.playback_service import NEW_MACHINE, PAUSE_OR_RESUME, TRANSITION
from spotify.tracks import RATE


def circle(hertz, seconds):
    """A tone whose channels are a quarter period apart, so that no frame is silent."""
    phase = 2 * np.pi * hertz * np.arange(int(seconds * RATE)) / RATE
    return (np.stack([np.sin(phase), np.cos(phase)], axis=1) * 9000).round().astype(np.int32)


def album():
    return [
        tracks.counter_flac("one", 3, compress=True),
        tracks.counter_flac("two", 2.5, first=3 * RATE),
        tracks.vorbis("three", circle(440, 3)),
        tracks.mp3("four", circle(660, 3)),
    ]


def test_every_sample_of_every_format_reaches_the_producer_socket(pulled_speaker):
    speaker, (one, two, three, four) = pulled_speaker, album()
    speaker.service.play([one, two, three, four])
    heard = speaker.pull_until(lambda: len(speaker.service.reports) == 4)

    flac_pair = np.concatenate([one.frames, two.frames])
    flacs, vorbis, mp3 = np.split(heard, [len(flac_pair), len(flac_pair) + len(three.frames)])
    assert np.array_equal(flacs, flac_pair)
    assert np.abs(vorbis - three.frames).max() <= 2
    # The reference decoder trims the encoder's delay and padding, and the device does not.
    lags = range(len(mp3) - len(four.frames) + 1)
    assert 0 < len(lags) < 4000
    assert min(np.abs(mp3[lag : lag + len(four.frames)] - four.frames).max() for lag in lags) <= 4
    speaker.assert_no_errors()


def test_an_album_plays_through_the_player_and_is_reported(speaker):
    service, played = speaker.service, album()
    service.play(played)
    for track in played:
        speaker.player.wait_for_item(TrackName=track.name)
    wait_for(lambda: len(service.reports) == 4, "a report for each track")

    # Only the order: after an underrun, which a busy machine can cause, the sink trims a few frames.
    numbers = audio.counter_numbers(speaker.card.heard()[: 4 * RATE])
    assert 0 < np.diff(numbers).min() and np.diff(numbers).max() < RATE // 10
    states = [state.state_id for state in service.machine.states]
    updates = [(update.reason, update.state.state_id) for update in service.updates]
    assert updates == list(zip([NEW_MACHINE] + 3 * [TRANSITION], states))
    for sequence, (report, track) in enumerate(zip(service.reports, played)):
        assert (report.sequence, report.playback_id) == (sequence, states[sequence])
        assert track.duration_ms - 1500 < report.ms_played < track.duration_ms + 100
    assert [report.next_playback_id for report in service.reports] == states[1:] + [""]
    assert {"ClientDownload", "ClientPlaybackStats"} <= set(service.events)
    speaker.assert_no_errors()


def test_a_last_track_that_leaves_a_short_remainder_finishes(pulled_speaker):
    track = tracks.flac("short", audio.counter(10 * pulled_speaker.PULL_FRAMES + 100))
    pulled_speaker.service.play([track])
    pulled_speaker.daemon.wait_for_log("decoder finished")
    assert np.array_equal(pulled_speaker.pull_until(lambda: pulled_speaker.service.reports), track.frames)


def test_tracks_that_cannot_be_played_are_passed_over_after_the_one_before_has_ended(pulled_speaker):
    speaker, service = pulled_speaker, pulled_speaker.service
    first, last = tracks.counter_flac("first", 1), tracks.counter_flac("last", 1, first=RATE)
    garbage = tracks.Track("garbage", tracks.FLAC, bytes(range(128)) * 500, first.frames)
    broken = tracks.counter_flac("broken", 1, first=100 * RATE)
    service.urls[broken.name] = []
    service.play([first, broken, garbage, last])
    assert np.array_equal(speaker.pull_frames(2 * RATE), audio.counter(2 * RATE))
    assert "ClientPlaybackErrors" in service.events


def test_time_played_is_bounded_by_the_samples_and_never_goes_back(pulled_speaker):
    speaker, service = pulled_speaker, pulled_speaker.service
    speaker.player.answers["GetProgress"] = 600_000  # as if it had run on through silence
    service.play([tracks.counter_flac("first", 7), tracks.counter_flac("second", 9), tracks.counter_flac("third", 9)])
    speaker.pull_frames(9 * RATE)
    assert service.reports.expect(bool).ms_played == 7000

    speaker.player.request(PAUSE)
    paused_at = service.expect_update(PAUSE_OR_RESUME).status.position_ms
    assert 1500 < paused_at < 2100
    speaker.player.answers["GetProgress"] = 0  # as when the bus call fails
    speaker.player.request(RESUME)
    assert service.expect_update(PAUSE_OR_RESUME).status.position_ms == paused_at
    speaker.pull_until(lambda: len(service.reports) == 2)
    speaker.assert_no_errors()
