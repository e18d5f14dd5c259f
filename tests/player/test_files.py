"""Files and HTTP streams, through the mix and past it."""

import signal

import numpy as np
import pytest

from rig import audio, player as p
from rig.bus import BusError
from rig.waiting import wait_for

RATE = 44100
ITEM = "/com/vantrell/playable/{:04d}".format
FADE = RATE // 10  # covers the mix's ramp at the start and its fade at the end
FADE_FRAMES = RATE // 40  # the mix's own
# What may be heard after a pause: the 650 ms that the mix holds and the FLAC frame that took it past them, then
# what the output holds, two of its 100 ms blocks and the sink's 200 ms, and some tens of ms in the card; and
# what plays while the call makes its way to the player's thread, which a busy machine can hold up.
PLAYED_ON_AFTER_PAUSE = RATE * 1300 // 1000


def gdbus(rig, path, method, *arguments):
    target = ("--dest", p.NAME, "--object-path", f"/com/vantrell/component{path}")
    rig.run("gdbus", "call", "--system", *target, "--method", f"com.vantrell.component.{method}", "--", *arguments)


def is_unbroken(frames):
    return (np.diff(audio.counter_numbers(frames)) == 1).all()


def exact_run(frames):
    """The frames' numbers, and whether each is the counter's frame next to one of its neighbours."""
    numbers = audio.counter_numbers(frames)
    steps = np.diff(numbers) == 1
    return numbers, np.concatenate([[False], steps]) | np.concatenate([steps, [False]])


def last_exact(frames):
    numbers, exact = exact_run(frames)
    return numbers[np.flatnonzero(exact)[-1]]


def first_exact(frames):
    numbers, exact = exact_run(frames)
    return numbers[np.flatnonzero(exact)[0]]


def test_two_halves_of_a_ramp_are_joined_without_a_gap(rig, flac, url):
    half = 12 * RATE
    card = rig.start_card(RATE)
    player = rig.start_player()
    items, signals = player.queue.changes("CurrentItem"), player.state.signals()
    first, second = flac("a", audio.counter(half), TITLE="One"), flac("b", audio.counter(half, half), TITLE="Two")

    gdbus(rig, "", "Register", "shell", "false", "0")
    gdbus(rig, "/shell", "control.Master")
    gdbus(rig, "/shell", "control.Shuffle", "false")
    gdbus(rig, "/shell", "playback.QueueItem", p.LOCAL_FILE, f"file://{first}", "{}", "{}", -1, "false")
    gdbus(rig, "/shell", "playback.QueueItem", p.HTTP, url(second), "{}", "{}", -1, "false")
    gdbus(rig, "/shell", "playback.PlayItem", 0)

    player.wait_for_item(TrackName="One", TrackDuration=12000, TrackSampleRate=RATE, TrackUid="auto:One----0")
    player.wait_for_item(TrackName="Two", TrackDuration=12000, TrackSampleRate=RATE, Component="shell")
    player.wait_for_state(p.IDLE)
    assert items == [ITEM(0), ITEM(1)]
    # The last TrackEnded is the mix's, when its end has been heard.
    assert [signal.member for signal in signals] == ["TrackEnding", "TrackEnded"] * 2 + ["TrackEnded"]
    assert player.program.log.count("Create mixer") == 1

    card.wait_for_silence()
    assert audio.find(audio.counter(RATE, half - RATE // 2), card.heard()) is not None
    assert audio.find(audio.counter(100, half - 50), card.recording()) is not None, "silence at the joint"
    assert audio.find(audio.counter(100, 2 * half - FADE), card.heard()) is not None


# With 720 frames more the queue ends where a fade begins in the last few frames of one of the mix's buffers.
@pytest.mark.parametrize("tail", [0, 720])
def test_the_end_of_a_gapless_queue_is_heard_to_its_fade(rig, flac, tail):
    length = 3 * RATE
    card = rig.start_card(RATE)
    player = rig.start_player()
    component = player.register("test").master()
    component.control.call("Shuffle", "b", False)
    component.queue(p.LOCAL_FILE, flac("a", audio.counter(length)))
    component.queue(p.LOCAL_FILE, flac("b", audio.counter(length + tail, length)))
    component.playback.call("PlayItem", "u", 0)

    player.wait_for_state(p.PLAYING)
    player.wait_for_state(p.IDLE)
    card.wait_for_silence()
    heard = card.heard()
    start = audio.find(audio.counter(RATE, length + RATE), heard)
    assert start is not None
    after = heard[start:]
    unchanged = np.flatnonzero((after != audio.counter(len(after), length + RATE)[: len(after)]).any(axis=1))
    exact = len(after) if len(unchanged) == 0 else unchanged[0]
    # The fade scales the last samples, so they no longer read as the counter, but they are still heard; only its
    # very last frames may round to silence.
    cut = 2 * length + tail - (length + RATE + len(after))
    assert exact > len(after) - FADE_FRAMES and cut <= 2, f"{exact} of {len(after)} unfaded, {cut} frames lost"


@pytest.mark.parametrize("kind", [p.LOCAL_FILE, p.HTTP_LIVE])
def test_past_the_mix_a_track_is_heard_to_its_last_sample(rig, flac, url, kind):
    card = rig.start_card(RATE)
    player = rig.start_player()
    file = flac("a", audio.counter(2 * RATE))
    component = player.register("test").master()
    component.control.call("Shuffle", "b", False)
    ended = player.state.signals("TrackEnded")
    component.play(kind, file if kind == p.LOCAL_FILE else url(file), format={"gapless-enabled": False})

    wait_for(lambda: ended, "the end")
    player.wait_for_state(p.IDLE)
    card.wait_for_silence()
    assert audio.counter_numbers(card.heard())[-1] == 2 * RATE - 1


def test_a_change_of_rate_starts_a_new_mix(rig, flac):
    card = rig.start_card(RATE)
    player = rig.start_player()
    component = player.register("test").master()
    component.control.call("Shuffle", "b", False)
    component.queue(p.LOCAL_FILE, flac("a", audio.tone(440, 2, 48000), 48000))
    component.queue(p.LOCAL_FILE, flac("b", audio.counter(3 * RATE)))
    component.playback.call("PlayItem", "u", 0)

    wait_for(lambda: audio.find(audio.counter(100, RATE), card.heard()) is not None, "the second track")
    assert "DecoderMix: Failed 44100 Hz preload" in player.program.log
    player.wait_for_state(p.IDLE)


@pytest.mark.parametrize("gapless", [True, False])
def test_pause_resume_and_seek(rig, flac, gapless):
    card = rig.start_card(RATE)
    player = rig.start_player()
    component = player.register("test").master()
    seeks = player.state.signals("ProgressSeek")
    component.play(p.LOCAL_FILE, flac("a", audio.counter(120 * RATE)), format={"gapless-enabled": gapless})
    card.wait_for_sound(RATE // 2)

    component.control.call("PauseToggle")
    player.wait_for_state(p.PAUSED)
    card.wait_for_silence()
    card.forget()
    component.control.call("Resume")
    card.wait_for_sound(RATE // 2)

    component.control.call("SeekOffset", "u", 90_000)
    before, after = seeks.expect(lambda signal: True).args
    assert before < 60_000 and 89_000 < after < 95_000
    wait_for(lambda: audio.find(audio.counter(100, 92 * RATE), card.heard()) is not None, "sound behind the seek")
    assert player.state.call("GetProgress") > 90_000


def test_a_pause_through_the_mix_plays_out_only_what_the_mix_holds(rig, flac, record_property):
    card = rig.start_card(RATE)
    player = rig.start_player()
    component = player.register("test").master()
    component.play(p.LOCAL_FILE, flac("a", audio.counter(60 * RATE)))
    card.wait_for_sound(2 * RATE)

    recorded = len(card.recording())
    component.control.call("Pause")
    player.wait_for_state(p.PAUSED)
    card.wait_for_silence()
    before = card.recording()
    sounding = before[recorded:].any(axis=1)
    record_property("ms_from_pause_to_silence", int(np.flatnonzero(sounding)[-1]) * 1000 // RATE)
    played_on = np.count_nonzero(sounding)
    assert played_on <= PLAYED_ON_AFTER_PAUSE, f"{played_on} frames after the pause"

    card.forget()
    component.control.call("Resume")
    player.wait_for_state(p.PLAYING)
    after = card.wait_for_sound(RATE)
    resumed, paused = first_exact(after), last_exact(before)
    # The fade and the ramp scale the frames on either side of the pause; every other one is heard as it was.
    assert 0 < resumed - paused <= 2 * FADE_FRAMES + 2
    ramp = np.flatnonzero(audio.counter_numbers(after) == resumed)[0]
    assert is_unbroken(after[ramp:])
    # Those are heard too, but for the ramp's first frame, which it scales to nothing.
    faded = audio.without_silence(before[np.flatnonzero(audio.counter_numbers(before) == paused)[-1] + 1 :])
    assert len(faded) + ramp >= resumed - paused - 2


NEAR_THE_END_LENGTH = 5 * RATE


def play_a_track_to_its_end_soon(rig, flac):
    """Plays a 5 s counter through the mix: its card, its player and the component that plays it."""
    card = rig.start_card(RATE)
    player = rig.start_player()
    component = player.register("test").master()
    component.play(p.LOCAL_FILE, flac("a", audio.counter(NEAR_THE_END_LENGTH)))
    return card, player, component


def wait_for_the_track_end(card):
    # The fade scales the last frames, so they no longer read as the counter.
    end = NEAR_THE_END_LENGTH - FADE_FRAMES - 2
    wait_for(lambda: audio.counter_numbers(card.heard()).max() >= end, "the track's end")


def test_what_a_pause_near_the_end_leaves_is_heard_on_resume(rig, flac):
    length = NEAR_THE_END_LENGTH
    card, player, component = play_a_track_to_its_end_soon(rig, flac)
    card.wait_for_sound(int(3.5 * RATE))
    component.control.call("Pause")
    player.wait_for_state(p.PAUSED)
    card.wait_for_silence()
    paused = audio.counter_numbers(card.heard()).max()
    # Less than the mix's target is left, so only the decoder's end can let it be heard.
    assert paused < length - FADE_FRAMES, f"the pause came at frame {paused}, too late to leave anything"

    component.control.call("Resume")
    wait_for_the_track_end(card)


def test_a_seek_into_the_last_half_second_plays_it(rig, flac):
    card, _, component = play_a_track_to_its_end_soon(rig, flac)
    card.wait_for_sound(RATE // 2)
    # Less than the mix's target is left behind the seek.
    component.control.call("SeekOffset", "u", 4_600)
    wait_for_the_track_end(card)
    assert len(card.heard()) < 3 * RATE, "what the seek skips was heard"


def test_a_refused_seek_leaves_the_sound_playing(rig, tmp_path, url):
    card = rig.start_card(RATE)
    player = rig.start_player()
    component = player.register("test").master()
    seeks = player.state.signals("ProgressSeek")
    component.play(p.HTTP, url(audio.write_wav(tmp_path / "a.wav", audio.counter(60 * RATE))))
    card.wait_for_sound(RATE // 2)

    component.control.call("SeekOffset", "u", 50_000)
    player.program.wait_for_log("gst_element_seek_simple")
    card.forget()
    assert is_unbroken(card.wait_for_sound(2 * RATE)[-1000:])
    assert not seeks


def test_termination_during_a_preload_is_clean(rig, flac):
    rig.start_card(RATE, record=False)
    player = rig.start_player("--log-level", "verbose", mute="null")
    component = player.register("test").master()
    component.control.call("Shuffle", "b", False)
    for name in "ab":
        component.queue(p.LOCAL_FILE, flac(name, audio.counter(8 * RATE)))
    component.playback.call("PlayItem", "u", 0)

    player.program.wait_for_log("DecoderMix: Prebuffer complete")
    player.program.wait_for_log("PluginMuteNull::Unmute")
    assert player.program.stop() == 0
    # The preload's teardown is what ends the mix, and that still goes through the plug-in.
    assert "PluginMuteNull::Mute" in player.program.log.partition("ThreadLoop: Term")[2]


def test_termination_while_a_decoder_waits_for_the_mix_is_at_once(rig, flac):
    card = rig.start_card(RATE)
    # GStreamer's own log says when the decoder's streaming thread waits in its full sink.
    player = rig.start_player(env={"GST_DEBUG": "appsink:5", "GST_DEBUG_NO_COLOR": "1"})
    player.register("test").master().play(p.LOCAL_FILE, flac("a", audio.counter(60 * RATE)))
    card.wait_for_sound(RATE // 2)
    player.program.wait_for_log("waiting for free space")

    player.program.signal(signal.SIGTERM)
    assert player.program.wait(timeout=10) == 0


def test_a_uri_reaches_the_log_without_its_login_or_its_signature(rig, flac, url):
    rig.start_card(RATE)
    player = rig.start_player("--log-level", "verbose")
    component = player.register("test").master()
    signed = url(flac("a", audio.counter(RATE))).replace("http://", "http://ann:s3cret@") + "?sig=t0ken"
    component.play(p.HTTP, signed)
    with pytest.raises(BusError, match="Failed to play"):
        component.play(p.HTTP, "ftp://ann:s3cret@host/a.flac?sig=t0ken")

    wait_for(lambda: "Bad http url" in player.program.log, "the bad URL")
    log = player.program.log
    assert "StartPlayback: Component: /com/vantrell/component/test URI: http://**********@10.77.0.1:" in log
    assert "Bad http url: ftp://**********@host/a.flac?*********" in log
    assert "s3cret" not in log and "t0ken" not in log


@pytest.mark.parametrize("fault", ["no file", "no sound card"])
def test_an_item_that_cannot_be_played_is_reported(rig, flac, fault):
    player = rig.start_player(env={"ALSA_CONFIG_PATH": "/dev/null"})
    errors, item_errors = player.state.signals("PlaybackError"), player.queue.signals("ItemError")
    file = "/absent.flac" if fault == "no file" else flac("a", audio.counter(RATE))
    item = player.register("test").master().play(p.LOCAL_FILE, file)

    errors.expect(lambda signal: signal.args == (1,))
    item_errors.expect(lambda signal: signal.args == (item, 0))
