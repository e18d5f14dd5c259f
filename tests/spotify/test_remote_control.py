"""Commands that do not fit the device's state, or do not make sense, and the upkeep of the registration."""

import signal

import numpy as np

from rig import audio
from rig.waiting import wait_for
from spotify import tracks
from spotify.playback_service import NEW_MACHINE, PING, TRANSITION
from spotify.tracks import RATE


def test_a_command_for_another_state_is_a_conflict_and_changes_nothing(pulled_speaker):
    speaker, service = pulled_speaker, pulled_speaker.service
    service.play([tracks.counter_flac("playing", 20), tracks.counter_flac("other", 1, first=1000 * RATE)])
    before = speaker.pull_frames(RATE)

    service.push("replace_state", previous={"machine_id": "stale"}, first_state={"index": 1})
    conflict = service.conflicts.expect(bool)
    playing, other = (state.state_id for state in service.machine.states)
    assert (conflict.state.state_id, [ref.state_id for ref in conflict.rejected]) == (playing, [other])
    heard = np.concatenate([before, speaker.pull_frames(8 * RATE)])
    assert np.array_equal(heard, audio.counter(len(heard)))


def test_the_last_of_a_burst_of_transfers_plays(pulled_speaker):
    speaker, service = pulled_speaker, pulled_speaker.service
    service.load([tracks.counter_flac("first", 10), tracks.counter_flac("second", 10, first=1000 * RATE)])
    speaker.daemon.signal(signal.SIGSTOP)
    for turn in range(8):
        service.command(index=turn % 2, seek_to=1000 * turn + 500)
    speaker.daemon.signal(signal.SIGCONT)
    wait_for(lambda: len(service.updates) == 8, "an update for each command")

    numbers = audio.counter_numbers(speaker.pull_frames(RATE))
    assert abs(numbers[0] / RATE - 1007.5) < 0.5 and (np.diff(numbers) == 1).all()
    speaker.assert_no_errors()


def test_indices_that_lead_nowhere_are_survived(pulled_speaker):
    speaker, service = pulled_speaker, pulled_speaker.service
    track = tracks.counter_flac("real", 1)
    service.load([track, track])
    service.machine.states[0].track_index = 5
    service.machine.states[1].transitions.advance.index = 20

    for index in (2, 36, 1000, -7):
        service.push("replace_state", first_state={"index": index})
        service.push("observe_state", observe_state={"index": index})
    service.ping()
    assert service.updates.expect(bool).reason == PING, "none of them is acknowledged"

    service.push("replace_state", first_state={"index": 0})
    skip = service.expect_update(TRANSITION)
    assert (skip.state.state_id, skip.reason_text) == (service.machine.states[1].state_id, "track-error")
    assert np.array_equal(speaker.pull_until(lambda: service.reports), track.frames)
    assert [update.reason for update in service.updates] == [PING, TRANSITION, NEW_MACHINE]


def test_ten_tracks_in_a_row_that_cannot_be_resolved_stop_playback(pulled_speaker):
    service = pulled_speaker.service
    lost = [tracks.Track(f"lost{number}", tracks.FLAC, b"", audio.counter(RATE)) for number in range(12)]
    service.urls = {track.name: [] for track in lost}
    service.play(lost)
    pulled_speaker.daemon.wait_for_log("stopping due to too many track errors (10)!")
    service.ping(answer=False)
    last = service.expect_update(PING).state
    assert (last.state_id, last.paused) == (service.machine.states[9].state_id, True)
    assert service.resolved == [track.name for track in lost[:10]]


def test_a_new_name_is_a_put_and_a_reconnect_a_post_with_the_state(pulled_speaker):
    speaker, service = pulled_speaker, pulled_speaker.service
    service.play([tracks.counter_flac("long", 20)])
    before = speaker.pull_frames(RATE)

    service.registrations.skip_past()
    speaker.rename("Hall")
    method, device = service.registrations.expect(bool)
    assert (method, device.name) == ("PUT", "Hall")

    service.drop_connection()
    method, device = service.registrations.expect(bool)
    assert (method, device.state.state.state_id) == ("POST", service.machine.states[0].state_id)
    heard = np.concatenate([before, speaker.pull_until(lambda: service.reports)])
    assert np.array_equal(heard, audio.counter(20 * RATE))
