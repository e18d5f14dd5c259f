"""A source that serves PCM on its producer socket."""

import select
import signal
import socket
import subprocess
import threading
import time
from collections import namedtuple

import numpy as np
import pytest

from rig import EventLog, audio, player as p
from rig.bus import BusError
from rig.waiting import TIMEOUT, wait_for

RATE, SECOND = 48000, 10**9
PCM = {"codec": "audio/x-raw", "sampling-rate": RATE, "channels": 2, "bits-per-sample": 16}
Request = namedtuple("Request", "first_frame num_samples pts_ns duration_ns triggered")


class CounterSource:
    def __init__(self, rig):
        self.program = rig.start("counter-source", stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.requests, self.clock = EventLog(), EventLog()
        threading.Thread(target=self._read, daemon=True).start()

    def trigger(self, time_ns):
        self.program.process.stdin.write(b"%d\n" % time_ns)
        self.program.process.stdin.flush()

    def _read(self):
        for line in self.program.process.stdout:
            word, *numbers = line.decode().split()
            if word == "request":
                self.requests.append(Request(*map(int, numbers)))
            else:
                self.clock.append((word, *map(int, numbers)))


@pytest.fixture
def card(rig):
    return rig.start_card(RATE)


@pytest.fixture
def player(rig, card):
    return rig.start_player()


@pytest.fixture
def source(rig, player):
    source = CounterSource(rig)
    player.wait_for_state(p.PLAYING)
    return source


def test_the_counter_is_heard_bit_for_bit_and_the_source_learns_the_clock(card, player, source):
    # On a busy machine the sink skips what comes too late, so any three seconds in a row will do.
    def last_three_seconds_are_whole():
        return (np.diff(audio.counter_numbers(card.wait_for_sound(3 * RATE)[-3 * RATE :])) == 1).all()

    wait_for(last_three_seconds_are_whole, "an unbroken counter")
    assert (np.diff(audio.counter_numbers(card.heard())) > 0).all()
    player.wait_for_item(Component="counter", Kind=p.SOCKET, SamplingRate=RATE, TrackSampleBitdepth=16)

    for request in list(source.requests):
        assert request.pts_ns == request.first_frame * SECOND // RATE
        assert request.duration_ns == request.num_samples // 2 * (SECOND // RATE)

    wait_for(lambda: len(source.clock) > 10, "clock values")
    words = [event[0] for event in source.clock]
    assert words[0] == "clock_update" and words.count("clock_ready") == 1 and words[-1] == "clock_update"
    (_, first_player, first_system), (_, last_player, last_system) = source.clock[0], source.clock[-1]
    assert first_player >= SECOND // 5 and last_player > first_player and last_system > first_system


def test_a_trigger_ahead_is_reached_through_silence(card, player, source):
    card.wait_for_sound(RATE // 2)
    trigger = source.requests[-1].pts_ns + 3 * SECOND + 12345
    source.trigger(trigger)

    after = source.requests.expect(lambda request: request.pts_ns >= trigger)
    assert after.pts_ns == trigger and after.triggered
    gap_bytes = (trigger - after.first_frame * SECOND // RATE) * RATE * 4 // SECOND
    gap_frames = -(-gap_bytes // 4)
    assert f"-> {trigger} ({gap_frames * 4} bytes)" in player.program.log

    def place(frame):
        return audio.find(audio.counter(1, frame), card.recording())

    wait_for(lambda: place(after.first_frame), "the audio behind the gap")
    assert place(after.first_frame) - place(after.first_frame - 1) - 1 == pytest.approx(gap_frames, abs=RATE // 4)


def test_a_trigger_centuries_ahead_is_only_silence(card, player, source):
    source.trigger(2**63 - 1)
    card.wait_for_silence(1)
    assert player.state.call("GetState") == p.PLAYING


def test_a_pause_right_behind_the_start_is_neither_lost_nor_for_good(card, player, source):
    remote = player.register("remote", controller=True)
    for attempt in range(60):
        remote.play(p.SOCKET, "unix://@/tmp/counter", format=PCM)
        time.sleep(attempt % 20 / 5000)  # sweeps the pause across the preroll
        remote.control.call("Pause")
        remote.control.call("Resume")
        wait_for(lambda: player.state.call("GetProgress") > 0, "the stream to run")

    remote.play(p.SOCKET, "unix://@/tmp/counter", format=PCM)
    remote.control.call("Pause")
    card.wait_for_silence(1)
    player.wait_for_state(p.PAUSED)


def test_the_death_of_the_source_ends_the_track(player, source):
    ended = player.state.signals("TrackEnded")
    source.program.kill()
    wait_for(lambda: ended, "TrackEnded")
    assert player.state.call("GetState") == p.PLAYING, "without auto-next the player waits for a component"


def test_a_frozen_source_holds_up_nothing(card, player, source):
    remote = player.register("remote", controller=True)
    card.wait_for_sound(RATE // 2)
    source.program.signal(signal.SIGSTOP)
    card.wait_for_silence()
    remote.control.call("Flush")
    assert player.state.call("GetState") == p.PLAYING

    # The answer that the flush cut short must not shift the ones that follow.
    card.forget()
    source.program.signal(signal.SIGCONT)
    assert (np.diff(audio.counter_numbers(card.wait_for_sound(RATE)[-500:])) == 1).all()

    source.program.signal(signal.SIGSTOP)
    card.wait_for_silence()
    remote.control.call("Stop")
    player.wait_for_state(p.IDLE)


def test_a_source_that_never_answers_can_be_stopped_and_outlived(rig, player):
    component = player.register("test").master()
    with socket.socket(socket.AF_UNIX) as listener:
        listener.bind("/tmp/mute")
        listener.listen()
        component.play(p.NULL, "")
        player.wait_for_state(p.PLAYING)
        component.play(p.SOCKET, "unix:///tmp/mute", format=PCM)
        component.control.call("Stop")
        player.wait_for_state(p.IDLE)

        for refused in ({"channels": 3}, {"bits-per-sample": 20}, {"bits-per-sample": 12}, {"sink-buffer-ms": 0},
                        {"codec": "audio/x-sbc"}, {"codec": "1 ?"}, {"sampling-rate": 2**31}):  # fmt: skip
            with pytest.raises(BusError, match="Failed to play"):
                component.play(p.SOCKET, "unix:///tmp/mute", format={**PCM, **refused})

        component.play(p.SOCKET, "unix:///tmp/mute", format=PCM)
        assert player.program.stop() == 0


def error_lines(program):
    return [line for line in program.log.splitlines() if line.startswith("<3>")]


# A source that ends its stream closes its socket between two answers, which is how the end shows at the player:
# no fault, and so no error line in the journal.
def test_the_ordinary_end_of_a_stream_logs_no_error(rig, card):
    player = rig.start_player(journal=True)
    source = CounterSource(rig)
    player.wait_for_state(p.PLAYING)
    card.wait_for_sound(RATE // 2)
    ended = player.state.signals("TrackEnded")
    source.program.process.stdin.close()
    assert source.program.wait() == 0
    ended.expect(lambda signal: True)
    # The player stays on the ended item and polls its decoder each 200 ms, a few times in half a second of silence.
    card.wait_for_silence()
    assert error_lines(player.program) == []
    assert "DecoderSocket: End of stream" in player.program.log


def read_request(connection):
    request = b""
    while len(request) < 28:
        chunk = connection.recv(28 - len(request))
        assert chunk, "the player closed the stream"
        request += chunk


# How a scripted source leaves: only an answer that it cuts short is a fault.
@pytest.mark.parametrize(
    "leave, is_fault",
    [
        (lambda connection: select.select([connection], [], [], TIMEOUT), False),
        (read_request, False),
        (lambda connection: (read_request(connection), connection.sendall(bytes(64))), True),
    ],
    ids=["with a request unread", "after it read a request", "in the middle of an answer"],
)
def test_only_an_answer_cut_short_is_logged_as_an_error(rig, card, leave, is_fault):
    player = rig.start_player(journal=True)
    component = player.register("test").master()
    ended = player.state.signals("TrackEnded")
    with socket.socket(socket.AF_UNIX) as listener, socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM) as clock:
        listener.bind("/tmp/scripted")
        listener.listen()
        clock.bind("/tmp/scripted-ipc1")
        component.play(p.SOCKET, "unix:///tmp/scripted", format=PCM)
        connection, _ = listener.accept()
        with connection:
            leave(connection)
        ended.expect(lambda signal: True)
    errors = error_lines(player.program)
    if is_fault:
        assert any("producer_connection" in line for line in errors), errors
    else:
        assert errors == []
