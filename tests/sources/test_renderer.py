"""upnp-rendererd, and the output's way through all three sources."""

import http.client
import os
import random
import socket
import subprocess
import time
import urllib.parse
from pathlib import Path

import numpy as np
import pytest
from gi.repository import GLib

from rig import audio, player as p
from rig.daemons import DAEMONS
from rig.network import DEVICE_IP
from rig.waiting import wait_for
from sources.bluez import Phone
from sources.control_point import REFUSED, ControlPoint, TrackServer
from sources.counter_tracks import ITEM_START_TRIM, assert_heard_whole, play_at_once, serve_counter, wait_for_transport

RATE = 44100
PAUSED = "Rend: PLAYING -> PAUSED"
DIDL_LITE = """<DIDL-Lite xmlns="urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/"
  xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:upnp="urn:schemas-upnp-org:metadata-1-0/upnp/">
  <item id="1" parentID="0" restricted="1"><dc:title>Ramp &amp; more</dc:title><upnp:artist>Rig</upnp:artist>
  <upnp:class>object.item.audioItem</upnp:class></item></DIDL-Lite>"""


def serve_ramp(directory, seconds=60, **options):
    return TrackServer(audio.write_wav(directory / "ramp.wav", audio.counter(seconds * RATE)), **options)


def id3_tag(frames):
    body = b"".join(name.encode() + len(data).to_bytes(4, "big") + bytes(2) + data for name, data in frames.items())
    return b"ID3\3\0\0" + bytes([0, 0, *divmod(len(body), 128)]) + body


def wait_for_second(card, second):
    """Waits until the ramp has been heard at or past that time."""
    wait_for(lambda: (audio.counter_numbers(card.heard()) >= second * RATE).any(), f"second {second} of the ramp")


def test_the_renderer_describes_the_device_and_follows_its_name(platform, renderer):
    device = ControlPoint("Orvik").device
    assert device.get_udn() == "uuid:cfe3ba95-5bb6-4404-92b0-001a2b3c4d5e"
    assert (device.get_model_name(), device.get_model_description()) == ("Orvik Amplifier", "ovm-1:1234567")
    assert device.get_model_url() == "http://orvik.test/?a&b"
    platform.call("SetHostname", "ss", "Kitchen", "app")
    assert ControlPoint("Kitchen").device.get_udn() == device.get_udn()


def test_polling_control_points_leave_no_connection_behind(renderer):
    """Under the address sanitizer the renderer's leak report at its stop covers the memory as well."""
    control_point = ControlPoint()
    location = urllib.parse.urlsplit(control_point.device.get_location())

    def held():
        """What the renderer's descriptors name; one closed while they are read is left out."""
        folder, names = f"/proc/{renderer.process.pid}/fd", []
        for fd in os.listdir(folder):
            try:
                names.append(os.readlink(f"{folder}/{fd}"))
            except FileNotFoundError:
                pass
        return sorted(names)

    def poll():
        connection = http.client.HTTPConnection(location.hostname, location.port, timeout=10)
        connection.request("GET", location.path)  # asks to keep the connection
        assert connection.getresponse().read().startswith(b"<?xml")
        connection.close()
        control_point.call("GetTransportInfo")

    poll()
    before = held()  # may still count the first poll's connections, which the renderer closes in time
    for _ in range(200):
        poll()
    try:
        wait_for(lambda: len(held()) <= len(before), f"the renderer to hold no more than {len(before)} descriptors again")
    except TimeoutError as failure:
        raise AssertionError(f"{failure}: it held {before}, now {held()}") from None


@pytest.mark.parametrize(
    "options, complaint",
    [((), "No interfaces specified"), (("--bus", "x"), "Invalid bus type"), (("--x", "y"), "Unrecognised option: --x")],
)
def test_on_the_journals_stream_a_renderer_that_cannot_start_ends_with_an_error(rig, options, complaint):
    renderer = rig.start("upnp-rendererd", *options, journal=True)
    assert renderer.wait() == 1
    assert renderer.log == f"<3>{complaint}\n"


def test_a_missing_interface_gives_the_fallback_udn_or_the_other_ones(rig, player):
    """In the renderer's own copy of rygel's template: rygel's files stay as its package has them."""
    description = Path(os.environ["XDG_CONFIG_HOME"], "MediaRenderer2.xml")
    for options, suffix in (((), "b26f5aafff70"), (("--wireless", "eno0"), "001a2b3c4d5e")):
        renderer = DAEMONS["upnp-rendererd"].start(rig, "absent0", *options)
        renderer.wait_for_log("Rend: Adding ethernet interface: absent0")
        assert f"uuid:cfe3ba95-5bb6-4404-92b0-{suffix}" in description.read_text()
        if options:
            assert ControlPoint().device.get_udn().endswith(suffix)
        renderer.stop()
    assert subprocess.run(["dpkg", "--verify", "rygel"], capture_output=True, text=True).stdout == ""


def test_the_output_passes_from_source_to_source(tmp_path, platform, card, player, renderer, select_input, bluez, tone):
    ControlPoint().play(serve_ramp(tmp_path).uri, DIDL_LITE)
    numbers = audio.counter_numbers(card.wait_for_sound(2 * RATE))
    assert numbers[0] < RATE and (np.diff(numbers) > 0).all()
    player.wait_for_item(TrackName="Ramp & more", ArtistName="Rig", TrackDuration=60_000, TrackUid="dlna:Ramp & more:0")

    select_input("Optical")
    player.wait_for_item(Kind=p.NULL, TrackName="Optical")
    renderer.wait_for_log("Rend: PLAYING -> PAUSED")
    card.wait_for_silence()

    phone, bystander = Phone(bluez, 1), Phone(bluez, 2)
    phone.start(tone)
    item = player.wait_for_item(Kind=p.AVDTP, URI=f"avdtp://{phone.transport}")
    player.wait_for_state(p.PLAYING)
    wait_for(lambda: platform.calls("SetInput"))
    bystander.leave()
    assert (player.state.call("GetState"), player.current_item()["PublishedId"]) == (p.PLAYING, item["PublishedId"])

    player.register("other").master()
    bluez.calls.expect((phone.device, "Disconnect"))
    assert platform.calls("SetInput") == [("MED", "mcuinput")]


def test_a_track_is_heard_to_its_last_frame(tmp_path, card, player, renderer):
    """When the pipeline ends, the renderer's buffer and the player's output still hold the track's last
    few tenths of a second."""
    frames = audio.counter(3 * RATE)
    ControlPoint().play(TrackServer(audio.write_wav(tmp_path / "track.wav", frames)).uri)
    player.wait_for_state(p.PLAYING)
    player.wait_for_state(p.IDLE)
    card.wait_for_silence(1)
    heard = card.heard()
    numbers = audio.counter_numbers(heard)
    assert numbers[-1:] == [len(frames) - 1], f"heard {len(heard)} frames, up to {numbers[-1:]} of {len(frames)}"
    breaks = np.flatnonzero(np.diff(numbers) != 1)
    assert audio.find(frames[RATE // 10 :], heard) is not None, f"breaks in the count at {breaks}"


def test_a_track_played_while_the_last_one_ends_is_a_new_item_and_heard_whole(tmp_path, card, player, renderer):
    control_point, first, second = ControlPoint(), audio.counter(2 * RATE), audio.counter(3 * RATE, 10 * RATE)
    control_point.play(TrackServer(audio.write_wav(tmp_path / "first.wav", first)).uri, DIDL_LITE)
    item = player.wait_for_item(TrackName="Ramp & more")
    renderer.wait_for_log("Rend: End of stream")
    # Still PLAYING while the end is heard, the transport takes the new track without a Play.
    assert control_point.transport_state() == "PLAYING"
    uri = TrackServer(audio.write_wav(tmp_path / "second.wav", second)).uri
    control_point.call("SetAVTransportURI", CurrentURI=uri, CurrentURIMetaData="")
    player.wait_for_item(TrackName="DLNA Audio")
    assert player.current_item()["PublishedId"] != item["PublishedId"]
    player.wait_for_state(p.IDLE)
    card.wait_for_silence(1)
    numbers = audio.counter_numbers(card.heard())
    assert numbers[-1:] == [len(second) + 10 * RATE - 1], f"heard up to {numbers[-1:]}"
    assert audio.find(second[RATE // 10 :], card.heard()) is not None


def test_playback_goes_on_after_a_stalled_download(tmp_path, card, player, renderer):
    server = serve_ramp(tmp_path, stall_at=4 * RATE * 4)
    ControlPoint().play(server.uri)
    wait_for_second(card, 1)
    player.wait_for_state(p.PAUSED)
    server.go_on.set()
    wait_for_second(card, 6)


def test_a_new_play_is_heard_after_a_player_restart(rig, tmp_path, card, player, renderer):
    control_point, server = ControlPoint(), serve_ramp(tmp_path)
    control_point.play(server.uri)
    card.wait_for_sound(RATE)
    player.program.kill()
    rig.start_player().wait_for_component("dlnarend")
    card.wait_for_silence()
    card.forget()
    control_point.call("Play", Speed="1")
    card.wait_for_sound(RATE)


def test_the_players_requests_steer_the_pipeline(tmp_path, card, player, renderer):
    ControlPoint().play(serve_ramp(tmp_path, seconds=120).uri)
    card.wait_for_sound(RATE)
    item = player.wait_for_item(TrackName="DLNA Audio")
    control = player.register("remote", controller=True).control
    control.call("Pause")
    player.wait_for_state(p.PAUSED)
    control.call("Resume")
    player.wait_for_state(p.PLAYING)
    control.call("SeekOffset", "u", 60_000)
    wait_for_second(card, 60)
    assert player.current_item()["PublishedId"] == item["PublishedId"]
    control.call("Next")
    renderer.wait_for_log("Play : Skip. Duration = 119250")
    player.wait_for_state(p.IDLE)


def test_embedded_cover_art_becomes_a_file(rig, tmp_path, player, renderer):
    cover, track = b"\xff\xd8\xff\xe0\0\x10JFIF\0" + bytes(200), tmp_path / "track.mp3"
    track.write_bytes(id3_tag({"TIT2": b"\0Song", "APIC": b"\0image/jpeg\0\3\0" + cover}))
    # Starting the item forgets the first tags; they come again when the bit rate changes.
    for wave in ("silence", "white-noise") * 2:
        encode = f"audiotestsrc wave={wave} num-buffers=130 ! lamemp3enc ! filesink append=true location={track}"
        rig.run("gst-launch-1.0", *encode.split())
    ControlPoint().play(TrackServer(track, content_type="audio/mpeg").uri)
    player.wait_for_item(TrackName="Song")
    # The player publishes an item's fields one at a time, so the title may be seen before the picture.
    uri = wait_for(lambda: player.current_item().get("ThumbnailURI"), "the cover art's file")
    assert Path(uri.removeprefix("file://")).read_bytes() == cover


@pytest.mark.parametrize("other_plays", [True, False], ids=["other plays", "other only takes the output"])
def test_a_stop_and_a_new_track_after_losing_the_output_are_heard(tmp_path, card, player, renderer, other_plays):
    # The control point's three actions follow each other faster than the pipeline's messages for the Stop.
    control_point, server = ControlPoint(), serve_ramp(tmp_path)
    other, silence = player.register("other"), audio.write_wav(tmp_path / "silence.wav", np.zeros((60 * RATE, 2)))
    for _ in range(4):
        control_point.call("Stop")
        control_point.play(server.uri)
        card.wait_for_sound(RATE // 2)
        pauses = renderer.log.count(PAUSED)
        other.master()
        if other_plays:
            other.play(p.LOCAL_FILE, silence)
        renderer.wait_for_log(PAUSED, pauses + 1)
        card.forget()


def heard_to_the_end(card):
    """The counter's frames heard, once the player has gone quiet."""
    card.wait_for_silence(1)
    return audio.counter_numbers(card.heard())


def assert_no_failed_check(program):
    failed = [line for line in program.log.splitlines() if "-CRITICAL **" in line]
    assert not failed, f"{len(failed)} failed checks, the first: {failed[0]}"


@pytest.mark.parametrize("next_by", ["a new URI at STOPPED", "SetNextAVTransportURI"])
def test_two_tracks_in_a_row_are_heard_whole_and_in_order(tmp_path, card, player, renderer, next_by):
    """A control point without gapless play sends the next track as soon as it sees STOPPED, while the
    renderer's buffer and the player's output still hold the end of the first."""
    control_point = ControlPoint()
    first, first_server = serve_counter(tmp_path, "first", 2)
    second, second_server = serve_counter(tmp_path, "second", 2, 10 * RATE)
    control_point.play(first_server.uri)
    wait_for_transport(control_point, "PLAYING")
    if next_by == "SetNextAVTransportURI":
        control_point.call("SetNextAVTransportURI", NextURI=second_server.uri, NextURIMetaData="")
    else:
        wait_for_transport(control_point, "STOPPED")
        control_point.play(second_server.uri)
        wait_for_transport(control_point, "PLAYING")
    wait_for_transport(control_point, "STOPPED")
    player.wait_for_state(p.IDLE)
    numbers = heard_to_the_end(card)
    assert_heard_whole(numbers, first, ITEM_START_TRIM)
    assert_heard_whole(numbers, second, ITEM_START_TRIM if next_by != "SetNextAVTransportURI" else 0)
    assert (np.diff(numbers) > 0).all(), "the tracks overlap"
    if next_by == "SetNextAVTransportURI":
        recording = audio.counter_numbers(card.recording())
        joint = slice(np.flatnonzero(recording == len(first) - 1)[0], np.flatnonzero(recording == 10 * RATE)[0])
        assert recording[joint].size == 1, f"{recording[joint].size - 1} frames of silence between the tracks"
    assert_no_failed_check(renderer)


def test_the_control_point_sees_a_track_end_once_its_last_frame_has_been_heard(tmp_path, card, player, renderer):
    """A control point moves on at STOPPED: announced as the pipeline ends, it would come while the renderer's
    buffer and the player's output still hold the track's last few tenths of a second."""
    control_point, states = ControlPoint(), []
    frames, server = serve_counter(tmp_path, "track", 2)
    control_point.watch_transport_state(lambda state: states.append((state, len(card.recording()))))
    control_point.play(server.uri)

    def stopped_at():
        control_point.handle_events()
        seen = [state for state, _ in states]
        playing = seen.index("PLAYING") if "PLAYING" in seen else len(seen)
        return next((at for state, at in states[playing:] if state == "STOPPED"), None)

    stopped = wait_for(stopped_at, "STOPPED in LastChange after PLAYING")
    player.wait_for_state(p.IDLE)
    numbers = heard_to_the_end(card)
    assert_heard_whole(numbers, frames, ITEM_START_TRIM)
    last_heard = np.flatnonzero(audio.counter_numbers(card.recording()) == len(frames) - 1)[-1]
    after = (stopped - last_heard) / RATE
    assert 0 < after < 0.5, f"STOPPED came {after:.3f} s after the last frame was heard"


@pytest.mark.parametrize("paused_by", ["the player", "the control point"])
def test_a_pause_while_a_track_plays_out_holds_its_end_until_resumed(tmp_path, card, player, renderer, paused_by):
    control_point, control = ControlPoint(), player.register("remote", controller=True).control
    pause, resume = {
        "the player": (lambda: control.call("Pause"), lambda: control.call("Resume")),
        "the control point": (lambda: control_point.call("Pause"), lambda: control_point.call("Play", Speed="1")),
    }[paused_by]
    frames, server = serve_counter(tmp_path, "track", 2)
    control_point.play(server.uri)
    player.wait_for_state(p.PLAYING)
    renderer.wait_for_log("Rend: End of stream")
    pause()
    player.wait_for_state(p.PAUSED)
    card.wait_for_silence(1)
    paused_at = audio.counter_numbers(card.heard())[-1]
    assert control_point.transport_state() == "PAUSED_PLAYBACK"
    resume()
    player.wait_for_state(p.IDLE)
    numbers = heard_to_the_end(card)
    assert_heard_whole(numbers, frames, ITEM_START_TRIM)
    assert numbers[-1] > paused_at, "nothing was left to hear after the pause"
    assert control_point.transport_state() == "STOPPED"
    assert_no_failed_check(renderer)


def test_a_download_that_stalls_just_before_the_end_is_heard_to_its_end(tmp_path, card, player, renderer):
    """The underrun pauses the player, and what comes after the stall is too short to reach the start level."""
    frames = audio.counter(3 * RATE)
    wav_header, frame_bytes = 44, 4
    track = audio.write_wav(tmp_path / "track.wav", frames)
    server = TrackServer(track, stall_at=wav_header + (len(frames) - RATE // 4) * frame_bytes)
    ControlPoint().play(server.uri)
    player.wait_for_state(p.PAUSED)
    server.go_on.set()
    renderer.wait_for_log("Rend: End of stream")
    player.wait_for_state(p.IDLE)
    numbers = heard_to_the_end(card)
    assert numbers[-1] == len(frames) - 1 and (np.diff(numbers) > 0).all(), f"heard up to {numbers[-1]}"
    assert_no_failed_check(renderer)


@pytest.mark.parametrize("seconds", [0.2, 0.45])
def test_a_track_shorter_than_the_start_level_is_heard_whole(tmp_path, card, player, renderer, seconds):
    control_point = ControlPoint()
    frames, server = serve_counter(tmp_path, "short", seconds)
    control_point.play(server.uri)
    wait_for_transport(control_point, "PLAYING")
    player.wait_for_state(p.PLAYING)
    wait_for_transport(control_point, "STOPPED")
    player.wait_for_state(p.IDLE)
    assert_heard_whole(heard_to_the_end(card), frames, ITEM_START_TRIM)
    assert_no_failed_check(renderer)


@pytest.mark.parametrize("when", ["as the pipeline ends", "at STOPPED"])
def test_losing_the_output_while_a_track_plays_out_leaves_it_stopped(tmp_path, card, player, renderer, when):
    control_point, other = ControlPoint(), player.register("other")
    _, server = serve_counter(tmp_path, "track", 1)
    control_point.play(server.uri)
    player.wait_for_state(p.PLAYING)
    renderer.wait_for_log("Rend: End of stream")
    if when == "at STOPPED":
        wait_for_transport(control_point, "STOPPED")
    other.master()
    wait_for_transport(control_point, "STOPPED")
    time.sleep(1.5)
    assert "Rend: NULL -> READY" not in renderer.log.split("Rend: End of stream")[-1], "the track was loaded again"
    assert control_point.transport_state() == "STOPPED"


def test_the_renderer_stops_cleanly_while_the_end_of_a_track_waits(tmp_path, card, player, renderer):
    _, server = serve_counter(tmp_path, "track", 1)
    ControlPoint().play(server.uri)
    renderer.wait_for_log("Rend: End of stream held")
    renderer.stop()
    assert "Rend: Bad state transition" not in renderer.log


@pytest.mark.parametrize("request_", ["Stop", "Next"])
def test_the_players_stop_or_next_while_the_end_waits_ends_the_track_now(tmp_path, card, player, renderer, request_):
    control_point, control = ControlPoint(), player.register("remote", controller=True).control
    _, server = serve_counter(tmp_path, "track", 2)
    control_point.play(server.uri)
    player.wait_for_state(p.PLAYING)
    renderer.wait_for_log("Rend: End of stream held")
    control.call(request_)
    wait_for_transport(control_point, "STOPPED")
    player.wait_for_state(p.IDLE)
    assert (np.diff(heard_to_the_end(card)) > 0).all(), "some of the track was heard again"
    assert "Rend: NULL -> READY" not in renderer.log.split("Rend: End of stream")[-1], "the track was loaded again"


def test_a_short_track_sent_while_the_last_one_plays_out_stops_once_it_has_been_heard(tmp_path, card, player, renderer):
    """The short track ends in its pipeline while the player still plays the end of the last one."""
    control_point, states = ControlPoint(), []
    first, first_server = serve_counter(tmp_path, "first", 2)
    second, second_server = serve_counter(tmp_path, "second", 0.2, 10 * RATE)
    # Subscribing can take seconds, longer than the end that the player still holds: it comes first.
    control_point.watch_transport_state(lambda state: states.append((state, len(card.recording()))))
    control_point.play(first_server.uri)
    player.wait_for_state(p.PLAYING)
    renderer.wait_for_log("Rend: End of stream held")
    control_point.handle_events()
    states.clear()
    control_point.call("SetAVTransportURI", CurrentURI=second_server.uri, CurrentURIMetaData="")
    renderer.wait_for_log("Rend: End of stream held", 2)

    def stopped_at():
        control_point.handle_events()
        return next((at for state, at in states if state == "STOPPED"), None)

    stopped = wait_for(stopped_at, "STOPPED in LastChange")
    player.wait_for_state(p.IDLE)
    numbers = heard_to_the_end(card)
    assert_heard_whole(numbers, first, ITEM_START_TRIM)
    assert_heard_whole(numbers, second, ITEM_START_TRIM)
    last_heard = np.flatnonzero(audio.counter_numbers(card.recording()) == 10 * RATE + len(second) - 1)[-1]
    assert stopped > last_heard, f"STOPPED came {(last_heard - stopped) / RATE:.3f} s before the last frame was heard"


def a_last_track_is_heard_whole(tmp_path, control_point, player, card):
    """A 2 s track sent at once plays to its end, and is heard whole from its first frame."""
    last, last_server = serve_counter(tmp_path, "last", 2, 20 * RATE)
    play_at_once(control_point, last_server.uri)
    wait_for_transport(control_point, "PLAYING")
    wait_for_transport(control_point, "STOPPED")
    player.wait_for_state(p.IDLE)
    assert_heard_whole(heard_to_the_end(card), last, ITEM_START_TRIM)


@pytest.mark.deadline(120)
@pytest.mark.parametrize("then", ["Stop", "a new URI and Play"])
def test_a_stop_or_a_new_track_right_after_play_leaves_the_renderer_serving(tmp_path, card, player, renderer, then):
    """The control point acts while the renderer's source may still be finding the stream's type. A renderer
    that hangs answers no further request and overruns the deadline."""
    control_point = ControlPoint()
    _, first = serve_counter(tmp_path, "first", 5)
    _, second = serve_counter(tmp_path, "second", 5, 10 * RATE)
    for delay in (0, 0, 0.01, 0.02, 0.05, 0.1):
        play_at_once(control_point, first.uri)
        time.sleep(delay)
        if then == "Stop":
            control_point.call("Stop")
        else:
            play_at_once(control_point, second.uri)
    # The Stop that the playbin's PAUSED -> READY queues waits behind the Pause that its PLAYING -> PAUSED
    # queued for the time that was buffered, and the next track may already be buffered when it runs.
    a_last_track_is_heard_whole(tmp_path, control_point, player, card)


@pytest.mark.parametrize("sent_by", ["the same control point", "a second control point", "a Stop and Play"])
def test_a_track_sent_while_another_plays_is_heard_from_its_first_frame(tmp_path, card, player, renderer, sent_by):
    """A skip, or a control point taking over: the pipeline leaves the playing track for the new one, while the
    player still takes the buffered end of the old one."""
    control_point = ControlPoint()
    _, first_server = serve_counter(tmp_path, "first", 20)
    second, second_server = serve_counter(tmp_path, "second", 3, 100 * RATE)
    control_point.play(first_server.uri)
    wait_for_second(card, 2)
    if sent_by == "the same control point":
        control_point.call("SetAVTransportURI", CurrentURI=second_server.uri, CurrentURIMetaData="")
    elif sent_by == "a second control point":
        play_at_once(ControlPoint(), second_server.uri)
    else:
        control_point.call("Stop")
        control_point.play(second_server.uri)
    wait_for_transport(control_point, "STOPPED")
    player.wait_for_state(p.IDLE)
    # The player fades the first track out as it stops it, which leaves no count to check.
    assert_heard_whole(heard_to_the_end(card), second, ITEM_START_TRIM)
    assert_no_failed_check(renderer)



def test_a_track_that_starts_as_the_left_one_is_stopped_is_neither_paused_nor_ended_early(rig, tmp_path):
    """Nothing takes the first track, so seconds of it are buffered when the pipeline leaves it for the second:
    the pause queued for them must not reach the second. The scripted player reads PLAYING as soon as it is asked
    to play."""
    rig.start_platform()
    player = rig.start_scripted_player()
    renderer = DAEMONS["upnp-rendererd"].start(rig, "eno0")
    renderer.wait_for_log("Rend: Adding ethernet interface: eno0")
    control_point = ControlPoint()
    _, first_server = serve_counter(tmp_path, "first", 20)
    second, second_server = serve_counter(tmp_path, "second", 1, 100 * RATE)
    control_point.play(first_server.uri)
    player.expect_call("StartPlayback")

    def three_seconds_played():
        return control_point.call("GetPositionInfo", ["RelTime"])[0] >= "0:00:03"

    wait_for(three_seconds_played, "3 s of the first track", interval=0.1)
    control_point.call("SetAVTransportURI", CurrentURI=second_server.uri, CurrentURIMetaData="")
    player.expect_call("Stop")
    player.expect_call("StartPlayback")

    puller, pulled, started = rig.puller("dlnarend"), [], time.monotonic()
    with pytest.raises(EOFError):
        while True:
            # At the pace of the player's output, which finds the track still arriving but never runs dry.
            time.sleep(max(0, started + len(pulled) / 10 - time.monotonic()))
            pulled.append(puller.pull(RATE // 10))
    assert_heard_whole(audio.counter_numbers(np.concatenate(pulled)), second, 0)
    player.expect_call("Stop")
    members = [member for member, _ in player.calls]
    started = [i for i, member in enumerate(members) if member == "StartPlayback"][1]
    transport = [member for member in members[started:] if member in ("Pause", "Resume", "Stop")]
    assert transport[:1] == ["Stop"], f"the player was asked to {transport} after the second track began"
    for line in ("Rend: End of stream played out", "Rend: End of stream heard"):  # logged as the socket closes
        renderer.wait_for_log(line)
    log = renderer.log
    assert log.index("Rend: End of stream heard") > log.index("Rend: End of stream played out"), "STOPPED came early"



# GSSDP reads the wait as atoi does: a sign, or text after the digits, still asks for 120 s.
@pytest.mark.parametrize("wait", ["120", "+120", "120s", "99999999999"])
def test_searches_that_ask_for_a_long_wait_are_answered_within_five_seconds(renderer, wait):
    """Every answer is held until its time, so a search may make the renderer wait no longer than UPnP lets it."""
    renderer_type = "urn:schemas-upnp-org:device:MediaRenderer:2"
    search = (
        f"M-SEARCH * HTTP/1.1\r\nHOST: {DEVICE_IP}:1900\r\nMAN: \"ssdp:discover\"\r\nMX: {wait}\r\n"
        f"ST: {renderer_type}\r\n\r\n"
    )
    searchers = [socket.socket(socket.AF_INET, socket.SOCK_DGRAM) for _ in range(5)]
    asked = time.monotonic()
    for searcher in searchers:
        searcher.sendto(search.encode(), (DEVICE_IP, 1900))
    waits = []
    for searcher in searchers:
        with searcher:
            searcher.settimeout(max(asked + 10 - time.monotonic(), 0.001))
            while f"ST: {renderer_type}" not in searcher.recv(4096).decode():
                pass
            waits.append(time.monotonic() - asked)
    assert max(waits) < 6, waits


class CommandLoop:
    """A control point that sends Play, Pause, Stop and new URIs in a random order, each as soon as the one
    before it has been answered or after a short pause, until `until`. The renderer may refuse an action that
    its state does not allow; any other failure is kept in `failures`."""

    ACTIONS = ("SetAVTransportURI", "Play", "Play", "Pause", "Stop")
    PAUSES_MS = (0, 0, 0, 5, 20, 100)

    def __init__(self, control_point, uris, until, seed):
        self.control_point, self.uris, self.until = control_point, uris, until
        self.random, self.failures, self.done, self.sent = random.Random(seed), [], False, 0
        self._send()

    def _send(self):
        if time.monotonic() > self.until:
            self.done = True
            return False
        name = self.random.choice(self.ACTIONS)
        arguments = {
            "SetAVTransportURI": {"CurrentURI": self.random.choice(self.uris), "CurrentURIMetaData": ""},
            "Play": {"Speed": "1"},
        }.get(name, {})
        self.sent += 1
        self.control_point.send(name, lambda error: self._answered(name, error), **arguments)
        return False

    def _answered(self, name, error):
        if error and error.domain != REFUSED:
            self.failures.append(f"{name}: {error.message}")
        GLib.timeout_add(self.random.choice(self.PAUSES_MS), self._send)


@pytest.mark.deadline(150)
@pytest.mark.parametrize("control_points", [1, 2])
def test_the_renderer_outlives_any_order_of_commands_and_then_plays(tmp_path, card, player, renderer, control_points):
    """Each Stop or new URI takes the pipeline down while its HTTP source may still be reading, finding the
    stream's type or closing its last stream."""
    _, first = serve_counter(tmp_path, "first", 5)
    _, second = serve_counter(tmp_path, "second", 5, 10 * RATE)
    uris = [first.uri, second.uri]
    until = time.monotonic() + 20
    loops = [CommandLoop(ControlPoint(), uris, until, seed) for seed in range(control_points)]
    while not all(loop.done for loop in loops):
        ControlPoint.handle_events(0.05)
    assert not [failure for loop in loops for failure in loop.failures], [loop.failures for loop in loops]
    print("actions sent:", [loop.sent for loop in loops])

    control_point = ControlPoint()
    control_point.call("Stop")
    a_last_track_is_heard_whole(tmp_path, control_point, player, card)
    assert_no_failed_check(renderer)

