"""upnp-rendererd against web servers that cut a track's body short, answer late, or answer a Range wrongly."""

import random
import time

import numpy as np
import pytest
from gi.repository import GLib

from rig import audio, player as p
from rig.waiting import wait_for
from sources import faulty_web_server as web
from sources.control_point import ControlPoint, TrackServer
from sources.counter_tracks import assert_heard_whole, play_at_once, wait_for_transport

RATE = 44100
WAV_HEADER = 44

# How the first answer is cut, and how late the answers come: the retry 0-50 ms after it is asked for; the body
# cut well into the track; both answers' headers only after 2.0-2.1 s.
MODES = {
    "cut-at-64KiB": dict(cut_at=64 * 1024, range_wait=(0, 0.05)),
    "cut-at-40pct": dict(cut_at=0.4, range_wait=(0, 0.2)),
    "late-headers": dict(cut_at=64 * 1024, range_wait=(2.0, 2.1), first_wait=(2.0, 2.1)),
}
COMMANDS = ["Stop", "Pause", "Seek", "new URI"]


def counter_track(tmp_path, name, seconds, first=0):
    frames = audio.counter(round(seconds * RATE), first)
    return frames, audio.write_wav(tmp_path / f"{name}.wav", frames)


def cut_frame(server):
    return (server.cut_at - WAV_HEADER) // 4


def heard_once_stopped(control_point, player, card):
    """The counter's frames heard, once the track has ended and the player has gone quiet."""
    wait_for_transport(control_point, "STOPPED")
    player.wait_for_state(p.IDLE)
    card.wait_for_silence(1)
    return audio.counter_numbers(card.heard())


def a_last_track_is_heard_whole(tmp_path, control_point, player, card):
    last, file = counter_track(tmp_path, "last", 2, 100 * RATE)
    card.forget()
    play_at_once(control_point, TrackServer(file).uri)
    wait_for_transport(control_point, "PLAYING")
    assert_heard_whole(heard_once_stopped(control_point, player, card), last)


def assert_no_line_at_error(program):
    errors = [line for line in program.log.splitlines() if " ERROR " in line or "-CRITICAL **" in line]
    assert not errors, f"{len(errors)} lines at error, the first: {errors[0]}"


@pytest.mark.parametrize("mode", MODES)
def test_the_rest_of_a_body_cut_short_is_heard(tmp_path, card, player, renderer, mode):
    frames, file = counter_track(tmp_path, "track", 4)
    server = web.FaultyWebServer(file, **MODES[mode])
    control_point = ControlPoint()
    control_point.play(server.uri)
    assert_heard_whole(heard_once_stopped(control_point, player, card), frames)
    assert server.range_starts == [server.cut_at]
    assert_no_line_at_error(renderer)


@pytest.mark.parametrize("first", [web.CUT, web.REDIRECT])
def test_an_lpcm_stream_is_heard_whole(tmp_path, card, player, renderer, first):
    """A DLNA LPCM stream is raw big-endian PCM, known only by its Content-Type."""
    frames = audio.counter(round(3 * RATE))
    file = tmp_path / "track.pcm"
    file.write_bytes(np.ascontiguousarray(frames, ">i2").tobytes())
    server = web.FaultyWebServer(file, first=first, content_type="audio/L16;rate=44100;channels=2")
    control_point = ControlPoint()
    control_point.play(server.uri)
    assert_heard_whole(heard_once_stopped(control_point, player, card), frames)
    assert_no_line_at_error(renderer)


@pytest.mark.parametrize("scheme", ["icy", "icyx"])
def test_a_shoutcast_uri_is_read_by_the_renderers_own_source(tmp_path, card, player, renderer, scheme):
    """A body cut short is asked for again here too: souphttpsrc is left out of the renderer altogether."""
    frames, file = counter_track(tmp_path, "track", 3)
    server = web.FaultyWebServer(file)
    control_point = ControlPoint()
    control_point.play(scheme + server.uri.removeprefix("http"))
    assert_heard_whole(heard_once_stopped(control_point, player, card), frames)
    assert server.range_starts == [server.cut_at]
    assert "The HTTP body stopped at byte" in renderer.log, "the renderer's own source did not read the body"
    assert_no_line_at_error(renderer)


TRANSITION_NOT_AVAILABLE = 701
ILLEGAL_SEEK_TARGET = 711


def call_unless_refused(control_point, name, refusal, **arguments):
    """rygel refuses a Pause while its pipeline is on its way to a state, and a seek before it knows the
    track's length. True when it was taken."""
    try:
        control_point.call(name, **arguments)
        return True
    except GLib.Error as error:
        if error.code != refusal:
            raise
        return False


def command_after_the_retry(tmp_path, control_point, command):
    """Sends `command` 0-100 ms after the request for the rest has come. False for one that rygel refused."""
    time.sleep(random.uniform(0, 0.1))
    if command == "Stop":
        control_point.call("Stop")
    elif command == "Pause":
        call_unless_refused(control_point, "Pause", TRANSITION_NOT_AVAILABLE)
        # Taken on the way to PLAYING, the Pause leaves the transport paused once it gets there; a Play before
        # then is refused, as a control point finds, which sends it again.
        played = lambda: control_point.transport_state() == "PLAYING" or call_unless_refused(
            control_point, "Play", TRANSITION_NOT_AVAILABLE, Speed="1"
        )
        wait_for(played, "a Play that the renderer takes", interval=0.2)
    elif command == "Seek":
        return call_unless_refused(control_point, "Seek", ILLEGAL_SEEK_TARGET, Unit="REL_TIME", Target="0:00:02")
    else:
        play_at_once(control_point, TrackServer(counter_track(tmp_path, "next", 1, 50 * RATE)[1]).uri)
    return True


def run_command_after_a_cut(tmp_path, card, player, renderer, mode, command, after_request=1):
    frames, file = counter_track(tmp_path, "track", 4)
    server = web.FaultyWebServer(file, **MODES[mode])
    control_point = ControlPoint()
    control_point.play(server.uri)
    assert server.arrived[after_request].wait(20), f"request {after_request} did not come"
    taken = command_after_the_retry(tmp_path, control_point, command)
    if command == "Pause":
        wait_for_transport(control_point, "PLAYING")
        numbers = heard_once_stopped(control_point, player, card)
        assert numbers[-1] == len(frames) - 1, f"heard up to {numbers[-1]} of {len(frames) - 1}"
        assert (numbers > cut_frame(server)).sum() > RATE // 2, "the rest after the cut was not heard"
    elif command == "Seek":
        numbers = heard_once_stopped(control_point, player, card)
        assert numbers[-1] == len(frames) - 1, f"heard up to {numbers[-1]} of {len(frames) - 1}"
        if taken:
            assert (numbers >= 2 * RATE).sum() > RATE // 2, "the track was not heard from the place sought"
    elif command == "new URI":
        heard_once_stopped(control_point, player, card)
    a_last_track_is_heard_whole(tmp_path, control_point, player, card)


@pytest.mark.parametrize("command", COMMANDS)
@pytest.mark.parametrize("mode", MODES)
def test_a_command_right_after_the_rest_is_asked_for_leaves_the_renderer_playing(
    tmp_path, card, player, renderer, mode, command
):
    run_command_after_a_cut(tmp_path, card, player, renderer, mode, command)


@pytest.mark.deep
@pytest.mark.deadline(180)
@pytest.mark.parametrize("run", range(30))
@pytest.mark.parametrize("mode", MODES)
def test_commands_after_a_cut_again_and_again(tmp_path, card, player, renderer, mode, run):
    """The commands in turn; in the late mode every other one comes as the first request waits for its
    headers."""
    after_request = 0 if mode == "late-headers" and run % 2 else 1
    run_command_after_a_cut(tmp_path, card, player, renderer, mode, COMMANDS[run % 4], after_request)


@pytest.mark.parametrize("first", [web.REDIRECT, web.SLOW, web.DROPPED_AFTER_HEADERS, web.NO_LENGTH, web.CHUNKED])
def test_a_track_from_a_redirecting_slow_dropping_or_chunking_server_is_heard_whole(tmp_path, card, player, renderer, first):
    frames, file = counter_track(tmp_path, "track", 3)
    control_point = ControlPoint()
    control_point.play(web.FaultyWebServer(file, first=first).uri)
    assert_heard_whole(heard_once_stopped(control_point, player, card), frames)
    a_last_track_is_heard_whole(tmp_path, control_point, player, card)


@pytest.mark.parametrize("answer", [web.WHOLE, web.FROM_0])
def test_the_rest_of_a_cut_body_is_heard_from_a_server_that_sends_it_whole_again(tmp_path, card, player, renderer, answer):
    """The bytes before the cut are dropped: heard from the start again, the track would repeat itself."""
    frames, file = counter_track(tmp_path, "track", 4)
    server = web.FaultyWebServer(file, cut_at=0.4, range_answer=answer)
    control_point = ControlPoint()
    control_point.play(server.uri)
    assert_heard_whole(heard_once_stopped(control_point, player, card), frames)
    assert server.range_starts == [server.cut_at]
    assert_no_line_at_error(renderer)


def test_a_dlna_transfer_mode_and_rygels_user_agent_go_with_every_request(tmp_path, card, player, renderer):
    """rygel asks for the transfer mode that the media server's content features flag, as such servers expect."""
    frames, file = counter_track(tmp_path, "track", 2)
    server = web.FaultyWebServer(file, features="DLNA.ORG_OP=01;DLNA.ORG_FLAGS=01700000000000000000000000000000")
    control_point = ControlPoint()
    control_point.play(server.uri)
    assert_heard_whole(heard_once_stopped(control_point, player, card), frames)
    sent = [(headers["transferMode.dlna.org"], headers["User-Agent"].split("/")[0]) for headers in server.headers]
    assert sent == [("Streaming", "Rygel")] * 2
