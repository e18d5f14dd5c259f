"""Whatever goes wrong on the way, the same samples come out."""

import numpy as np
import pytest

from rig import audio
from rig.waiting import wait_for
from spotify import tracks
from spotify.cdn import Fault, FaultyProxy
from spotify.tracks import RATE

CUT = 100_003  # not a multiple of 4


# Each fault yields the track's URLs, and when the track has played checks how the device got round it.
def cut_connection(speaker, name):
    proxy = FaultyProxy(Fault(after=CUT), Fault(after=7))
    yield [proxy.url(name)]
    assert proxy.offsets == [0, CUT, CUT + 7]


def stall(speaker, name):
    proxy = FaultyProxy(Fault(after=CUT, stall=True))
    yield [proxy.url(name)]
    assert proxy.offsets == [0, CUT]


def not_found(speaker, name):
    yield [speaker.cdn.url("missing"), speaker.cdn.url(name)]
    assert speaker.cdn.statuses() == 5 * [404] + [200]


def ten_redirects(speaker, name):
    yield [speaker.cdn.redirecting_url(name, hops=10)]
    assert speaker.cdn.statuses() == 10 * [302] + [200]


def range_ignored(speaker, name):
    proxy = FaultyProxy(Fault(after=CUT), Fault(ignore_range=True))
    yield [proxy.url(name), speaker.cdn.url(name)]
    assert speaker.cdn.statuses() == [200, 200, 206]


def untrusted_certificate(speaker, name):
    yield [speaker.cdn.tls_url("secret", trusted=False), speaker.cdn.tls_url(name)]
    assert speaker.cdn.statuses() == [200]


def all_urls_dead(speaker, name):
    yield [FaultyProxy(Fault(after=CUT), then_dead=True).url(name), "http://10.77.0.1:9/refused"]
    assert speaker.service.stream_requests[0] == CUT // 4
    assert "ClientHttpErrors" in speaker.service.events


def channel_error_in_mid_word(speaker, name):
    speaker.service.channel_cuts = [1001]
    yield [FaultyProxy(Fault(after=CUT), then_dead=True).url(name)]
    assert speaker.service.stream_requests[:2] == [CUT // 4, CUT // 4 + 250]


FAULTS = [cut_connection, stall, not_found, ten_redirects, range_ignored, untrusted_certificate, all_urls_dead,
          channel_error_in_mid_word]  # fmt: skip


@pytest.mark.parametrize("fault", FAULTS)
def test_the_track_is_whole(pulled_speaker, fault):
    speaker = pulled_speaker
    candidates = (tracks.counter_flac("track", seconds) for seconds in (3, 3.1, 3.2, 3.3))
    track = next(track for track in candidates if len(track.data) % 4 != 0)
    steps = fault(speaker, track.name)
    speaker.service.urls[track.name] = next(steps)
    speaker.service.play([track])

    assert np.array_equal(speaker.pull_until(lambda: speaker.service.reports), track.frames)
    next(steps, None)
    assert bool(speaker.service.stream_requests) == (fault in (all_urls_dead, channel_error_in_mid_word))
    speaker.assert_no_errors()


def test_a_reconnect_takes_the_download_back_to_the_cdn(pulled_speaker):
    speaker, service = pulled_speaker, pulled_speaker.service
    track = tracks.counter_flac("track", 15)
    service.urls[track.name] = [FaultyProxy(then_dead=True).url(track.name)]
    service.play([track])
    wait_for(lambda: len(service.stream_requests) > 3, "a download through the access point")
    del service.urls[track.name]
    service.drop_connection()

    assert np.array_equal(speaker.pull_until(lambda: service.reports), track.frames)
    assert 206 in speaker.cdn.statuses()


def test_an_external_url_plays_as_mp3_and_falls_back_to_the_file(pulled_speaker):
    speaker, service = pulled_speaker, pulled_speaker.service
    external, track = tracks.mp3("external", audio.tone(880, 2)), tracks.counter_flac("track", 1)
    speaker.cdn.add(external)
    service.load([track, track])
    service.machine.tracks[0].external_url = speaker.cdn.url(external.name)
    service.machine.tracks[1].external_url = speaker.cdn.url("missing")
    service.command(index=0)

    heard = speaker.pull_until(lambda: len(service.reports) == 2)
    assert audio.pitch(heard[:RATE]) == pytest.approx(880, abs=5)
    assert np.array_equal(heard[-RATE:], track.frames)
