"""upnp-rendererd as a control point pauses and resumes, loads a track while one plays, and ends the last one
on a busy machine: what the card plays. The renderer fixture fails each on an error from the renderer or the
player."""

import os
import random
import subprocess
import time
from pathlib import Path

import numpy as np
import pytest
from gi.repository import GLib

from rig import audio, player as p
from rig.waiting import EventLog, wait_for
from sources.control_point import REFUSED, ControlPoint, TrackServer
from sources.counter_tracks import assert_heard_whole, serve_counter

RATE = 44100
# The longest silence that the card of a busy machine may put into what it plays, in frames (50 ms).
CARD_HICCUP = RATE // 20
# A casting library's control point from the npm registry; ./check installs it.
CASTING_APP = Path(__file__).with_name("casting_app")


def wait_for_second(card, second):
    wait_for(lambda: (audio.counter_numbers(card.heard()) >= second * RATE).any(), f"second {second} of the counter")


def silences(recording):
    """The lengths of the silent stretches between the first sound and the last, in frames."""
    sound = np.flatnonzero(recording.any(axis=1))
    gaps = np.diff(sound) - 1
    return gaps[gaps > 0].tolist()


@pytest.mark.parametrize("pauses", [1, 3])
def test_pause_then_play_loses_no_frame_and_adds_no_silence(tmp_path, card, player, renderer, pauses):
    control_point = ControlPoint()
    _, server = serve_counter(tmp_path, "track", 60)
    control_point.play(server.uri)
    for pause in range(pauses):
        wait_for_second(card, 3 * (pause + 1))
        control_point.call("Pause")
        player.wait_for_state(p.PAUSED)
        card.wait_for_silence(1)
        control_point.call("Play", Speed="1")
        player.wait_for_state(p.PLAYING)
    wait_for_second(card, 3 * pauses + 2)
    control_point.call("Stop")
    player.wait_for_state(p.IDLE)
    recording = card.recording()
    numbers = audio.counter_numbers(audio.without_silence(recording))
    breaks = [(int(numbers[i]), int(numbers[i + 1])) for i in np.flatnonzero(np.diff(numbers) != 1)]
    assert not breaks, f"frames lost at {breaks}"
    # Each pause is a second of silence or more. A busy machine may make the card itself run dry for some
    # milliseconds; the renderer's own silence would show as an underrun.
    put_in = [gap for gap in silences(recording) if CARD_HICCUP < gap < RATE]
    assert not put_in, f"{len(put_in)} silences within the track, of {put_in} frames"
    assert len([gap for gap in silences(recording) if gap >= RATE]) == pauses
    assert "Play: Buffer underrun" not in renderer.log


def test_a_pause_after_a_seek_while_playing_loses_no_frame(tmp_path, card, player, renderer):
    control_point = ControlPoint()
    _, server = serve_counter(tmp_path, "track", 60)
    control_point.play(server.uri)
    wait_for_second(card, 2)
    control_point.call("Seek", Unit="REL_TIME", Target="0:00:20")
    control_point.call("Play", Speed="1")
    wait_for_second(card, 23)
    control_point.call("Pause")
    player.wait_for_state(p.PAUSED)
    card.wait_for_silence(1)
    control_point.call("Play", Speed="1")
    player.wait_for_state(p.PLAYING)
    wait_for_second(card, 25)
    control_point.call("Stop")
    player.wait_for_state(p.IDLE)
    numbers = audio.counter_numbers(card.heard())
    sought = numbers[numbers >= 21 * RATE]
    breaks = [(int(sought[i]), int(sought[i + 1])) for i in np.flatnonzero(np.diff(sought) != 1)]
    assert not breaks, f"frames lost at the resume: {breaks}"


def test_a_track_loaded_while_one_plays_is_answered_and_heard_whole(tmp_path, card, player, renderer):
    """As a casting app loads a track: SetAVTransportURI, then Play at once, while the last one plays."""
    control_point = ControlPoint()
    _, first_server = serve_counter(tmp_path, "first", 20)
    second, second_server = serve_counter(tmp_path, "second", 3, 100 * RATE)
    control_point.play(first_server.uri)
    wait_for_second(card, 2)
    states = []
    control_point.watch_transport_state(states.append)
    control_point.call("SetAVTransportURI", CurrentURI=second_server.uri, CurrentURIMetaData="")
    control_point.call("Play", Speed="1")  # a refusal raises
    wait_for(lambda: control_point.transport_state() == "STOPPED", "the second track to end")
    player.wait_for_state(p.IDLE)
    wait_for(lambda: control_point.handle_events() or states[-1:] == ["STOPPED"], "STOPPED in LastChange")
    # A Play answered while the new URI loads must leave the control points at PLAYING, not TRANSITIONING.
    assert states[-2:] == ["PLAYING", "STOPPED"], f"LastChange brought {states}"
    card.wait_for_silence(1)
    assert_heard_whole(audio.counter_numbers(card.heard()), second)


def test_a_casting_app_that_loads_a_track_while_one_plays_hears_it_loaded(rig, tmp_path, card, player, renderer):
    assert (CASTING_APP / "node_modules").is_dir(), f"the casting library is missing: npm ci --prefix {CASTING_APP}"
    control_point = ControlPoint()
    location = control_point.device.get_location()
    _, first_server = serve_counter(tmp_path, "first", 20)
    second, second_server = serve_counter(tmp_path, "second", 3, 100 * RATE)

    def load(uri):
        result = rig.run_peer("node", CASTING_APP / "load.js", location, uri, "audio/x-wav", check=False)
        return result.stdout.strip() or result.stderr

    assert load(first_server.uri) == "loaded"
    wait_for_second(card, 2)
    assert load(second_server.uri) == "loaded"
    wait_for(lambda: control_point.transport_state() == "STOPPED", "the second track to end")
    player.wait_for_state(p.IDLE)
    card.wait_for_silence(1)
    assert_heard_whole(audio.counter_numbers(card.heard()), second)


def test_a_play_while_playing_is_answered_and_changes_nothing(tmp_path, card, player, renderer):
    control_point = ControlPoint()
    _, server = serve_counter(tmp_path, "track", 30)
    control_point.play(server.uri)
    wait_for_second(card, 2)
    for _ in range(3):
        control_point.call("Play", Speed="1")
    wait_for_second(card, 4)
    assert control_point.transport_state() == "PLAYING"
    # rygel answers the Play after a Pause itself, and each of them is answered.
    for _ in range(2):
        control_point.call("Pause")
        control_point.call("Play", Speed="1")
    wait_for_second(card, 6)
    control_point.call("Stop")
    player.wait_for_state(p.IDLE)
    numbers = audio.counter_numbers(card.heard())
    assert (np.diff(numbers) == 1).all(), "the track was not heard in one piece"


@pytest.fixture
def busy_cores(request):
    """A busy loop on every core, at the scenario's own priority; none where the scenario asks for an idle machine.
    It starves whatever else runs beside it, so the busy scenarios are deep ones."""
    busy = getattr(request, "param", True)
    loops = [subprocess.Popen(["sh", "-c", "while :; do :; done"]) for _ in range(os.cpu_count() if busy else 0)]
    yield
    for loop in loops:
        loop.kill()
        loop.wait()


@pytest.mark.deadline(200)
@pytest.mark.parametrize(
    "busy_cores", [False, pytest.param(True, marks=pytest.mark.deep)], ids=["idle", "busy"], indirect=True
)
def test_the_end_of_each_track_is_heard_even_on_a_busy_machine(tmp_path, card, player, renderer, busy_cores):
    control_point = ControlPoint()
    for run in range(3):
        frames, server = serve_counter(tmp_path, f"track{run}", 2, 10 * run * RATE)
        card.forget()
        control_point.play(server.uri)
        wait_for(lambda: control_point.transport_state() == "PLAYING", "PLAYING")
        wait_for(lambda: control_point.transport_state() == "STOPPED", "STOPPED")
        player.wait_for_state(p.IDLE)
        card.wait_for_silence(1)
        assert_heard_whole(audio.counter_numbers(card.heard()), frames)
    assert "Play: Buffer underrun" not in renderer.log


def send_commands(control_point, uris, seconds, seed):
    """Play, Pause, Stop and new URIs in a random order, each once the one before has been answered, or after a
    short pause; a refusal that the transport's state allows is no failure."""
    chooser, until = random.Random(seed), time.monotonic() + seconds
    while time.monotonic() < until:
        name = chooser.choice(("SetAVTransportURI", "Play", "Play", "Pause", "Stop"))
        arguments = {
            "SetAVTransportURI": {"CurrentURI": chooser.choice(uris), "CurrentURIMetaData": ""},
            "Play": {"Speed": "1"},
        }.get(name, {})
        try:
            control_point.call(name, **arguments)
        except GLib.Error as error:
            if error.domain != REFUSED:
                raise
        time.sleep(chooser.choice((0, 0, 0.005, 0.02, 0.1)))


@pytest.mark.deep
@pytest.mark.deadline(200)
@pytest.mark.parametrize("seed", range(2))
def test_the_last_track_after_a_burst_of_commands_is_heard_whole_on_a_busy_machine(
    tmp_path, card, player, renderer, busy_cores, seed
):
    control_point = ControlPoint()
    uris = [serve_counter(tmp_path, name, 5, first * RATE)[1].uri for name, first in (("first", 0), ("second", 10))]
    send_commands(control_point, uris, 5, seed)
    control_point.call("Stop")
    last, server = serve_counter(tmp_path, "last", 2, 20 * RATE)
    control_point.call("SetAVTransportURI", CurrentURI=server.uri, CurrentURIMetaData="")
    control_point.call("Play", Speed="1")
    wait_for(lambda: control_point.transport_state() == "PLAYING", "the last track to play")
    wait_for(lambda: control_point.transport_state() == "STOPPED", "the last track to end")
    player.wait_for_state(p.IDLE)
    card.wait_for_silence(1)
    assert_heard_whole(audio.counter_numbers(card.heard()), last)


def first_sound_after(recording, since):
    sound = np.flatnonzero(recording[since:].any(axis=1))
    assert sound.size, "nothing was heard after the track was asked for"
    return int(sound[0])


def old_position_after_a_seek(recording, answered, target):
    """The frames of the old position that the card played after the seek was answered, and where the first
    frame at the target came."""
    after = recording[answered:]
    numbers = audio.counter_numbers(after)
    sound = after.any(axis=1)
    at_target = np.flatnonzero(sound & (numbers >= target))
    assert at_target.size, "the target was never heard"
    first_new = at_target[0]
    assert numbers[first_new] == target, f"heard from {numbers[first_new]}, not {target}"
    return int(np.count_nonzero(sound[:first_new])), answered + int(first_new)


@pytest.mark.parametrize("paused", [False, True], ids=["playing", "paused"])
def test_a_seek_goes_from_the_old_position_straight_to_the_new_one(tmp_path, card, player, renderer, paused):
    control_point = ControlPoint()
    # Counted from each request for the track: the player's own start, from the first, to the track's first
    # frame on the card, and the seek's, from the request at the target. After a seek the output starts from
    # nothing again, as it does at a track's start.
    requested = EventLog()
    file = audio.write_wav(tmp_path / "track.wav", audio.counter(60 * RATE))
    server = TrackServer(file, on_get=lambda first: requested.append((first, card.length())))
    control_point.play(server.uri)
    _, started = requested.expect(lambda request: True)
    wait_for_second(card, 3)
    own_start = first_sound_after(card.recording(), started)
    if paused:
        control_point.call("Pause")
        player.wait_for_state(p.PAUSED)
        card.wait_for_silence(1)
    control_point.call("Seek", Unit="REL_TIME", Target="0:00:20")
    if paused:
        control_point.call("Play", Speed="1")
    answered = len(card.recording())
    wait_for_second(card, 22)
    control_point.call("Stop")
    player.wait_for_state(p.IDLE)
    old, first_new = old_position_after_a_seek(card.recording(), answered, 20 * RATE)
    # The card's recording lags what was played by some milliseconds.
    assert old < CARD_HICCUP, f"{old} frames of the old position after the seek was answered"
    sought_at = max(length for first, length in requested if first > 0)
    silence = first_new - sought_at
    assert silence <= own_start + CARD_HICCUP, f"{silence} frames to the target, the player's start {own_start}"
    numbers = audio.counter_numbers(card.heard())
    sought = numbers[numbers >= 20 * RATE]
    assert (np.diff(sought) == 1).all(), "frames lost after the seek"
