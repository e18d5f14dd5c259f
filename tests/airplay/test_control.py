"""Metadata and volume towards the player; the device's buttons towards the sender."""

import http.server
import threading
from pathlib import Path

import pytest

from airplay import media
from airplay.clocks import SECOND
from airplay.device import Device
from airplay.sender import L16, MEDIA_REMOTE, LegacySender, PairedSender
from rig import audio
from rig import player as p
from rig.waiting import EventLog, wait_for

SIGNAL = media.noise(352 * 100)


def media_command(value, **options):
    return {"type": "sendMediaRemoteCommand", "value": value, **options}


def start_dacp_service(rig, sender):
    """Returns the log of (path, Active-Remote) that the sender's remote-control service is asked for."""
    requests = EventLog()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):
            requests.append((self.path.removeprefix("/ctrl-int/1/"), self.headers["Active-Remote"]))
            self.send_response(204)
            self.end_headers()

    server = http.server.ThreadingHTTPServer(("", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    name = f"iTunes_Ctrl_{sender.DACP_ID:0>16}"
    publisher = rig.start_peer(
        "avahi-publish", "-s", name, "_dacp._tcp", server.server_port, env=rig.start_peer_avahi()
    )
    publisher.wait_for_log("Established")
    return requests


def test_title_artwork_and_progress_reach_the_player(rig):
    device = Device(rig)
    sender = LegacySender(device)
    stream = sender.start(L16)
    sender.set_parameter("application/x-dmap-tagged", media.dmap(minm="Été", asar="Ann", asal="Blue"))
    device.player.wait_for_item(TrackName="Été", ArtistName="Ann", AlbumName="Blue")

    sender.set_parameter("image/png", b"a picture")
    uri = wait_for(lambda: device.player.current_item()["ThumbnailURI"], "the artwork")
    assert uri.endswith(".png") and Path(uri.removeprefix("file://")).read_bytes() == b"a picture"

    start = stream.rtp_time(-1250)
    sender.set_text(f"progress: {start}/{stream.rtp_time(0)}/{(start + 200 * 44100) % 2**32}")
    stream.send(stream.pack(media.l16(SIGNAL)).values())
    stream.announce(0, sender.clock.now() + 5 * SECOND)
    device.listen(8)
    device.player.wait_for_item(TrackDuration=200_000)
    device.player.calls.expect(lambda call: call[0] == "SetProgressOffset" and call[1][1] == 1349 * 352 * 1000 // 44100)

    device.player.calls.skip_past()
    LegacySender(device).start(L16)
    metadata = device.player.expect_call("StartPlayback")[2]
    assert (metadata["track-name"], metadata["thumbnail-uri"]) == ("AirPlay Audio", "")


def test_volume_goes_both_ways(rig):
    device = Device(rig)
    sender = PairedSender(device)
    sender.start().add_realtime_stream()

    def wait_for_volume(percent):
        wait_for(lambda: device.platform.calls("SetVolume")[-1:] == [(percent, "airplay")], f"volume {percent}")

    wait_for_volume(60)
    sender.set_text("volume: -15")
    wait_for_volume(51)
    sender.set_text("volume: loud", expect=456)
    assert sender.get_text("volume") == "volume: -14.848485\r\n"

    device.platform.call("SetVolume", "is", 67, "knob")
    assert sender.events.expect(lambda event: event["value"] == "dvlc")["volume"] == pytest.approx(2 / 3)
    sender.set_text("volume: -15")
    wait_for_volume(51)
    sender.request("POST", "/command", plist={"type": "mute"})
    wait_for_volume(0)

    # A pause tears the stream down and a resume sets up a new one, which stays muted.
    sent = len(device.platform.calls("SetVolume"))
    sender.request("TEARDOWN", plist={"streams": [{"type": 96}]})
    sender.add_realtime_stream()
    wait_for(lambda: device.platform.calls("SetVolume")[sent:][-1:] == [(0, "airplay")], "still muted")


@pytest.mark.parametrize(
    "kind, volume, percent",
    [(LegacySender, "-20", 34), (LegacySender, "-144", 0), (PairedSender, "-144", 0)],
    ids=["older", "older muted", "newer muted"],
)
def test_a_volume_set_before_record_holds_once_the_audio_starts(rig, kind, volume, percent):
    device = Device(rig)
    sender = kind(device)
    sender.set_up(L16) if kind is LegacySender else sender.set_up()
    sender.set_text(f"volume: {volume}")
    if kind is LegacySender:
        sender.request("RECORD")
    else:
        sender.record()
        sender.add_realtime_stream()
    wait_for(lambda: device.platform.calls("SetVolume")[-1:] == [(percent, "airplay")], f"volume {percent}")
    assert sender.get_text("volume") == f"volume: {volume}.000000\r\n"


def test_a_model_without_an_amplifier_volume_uses_the_players(rig):
    device = Device(rig, model="ovi-4ra")
    sender = LegacySender(device)
    sender.start(L16)
    sender.set_text("volume: -15")
    device.player.calls.expect(("SetSoftVolume", (51,)))
    assert not device.platform.calls("SetVolume")


def test_the_players_requests_arrive_on_the_event_channel(rig):
    device = Device(rig)
    sender = PairedSender(device)
    sender.start().add_buffered_stream()
    device.player.wait_for_item(Component="airplay")
    for request, command in [(p.NEXT, "nitm"), (p.PREVIOUS, "pitm"), (p.PAUSE, "paus"), (p.RESUME, "play")]:
        device.player.request(request)
        sender.events.expect(media_command(command))
    device.player.set_queue(Shuffle=True)
    sender.events.expect(media_command("shtg"))

    device.player.register("bluetooth").master()
    sender.events.expect(media_command("pbpr"))
    sender.events.expect(media_command("pbal"))


def test_a_sender_that_retries_a_failed_setup_takes_over_from_whoever_came_between(rig):
    device = Device(rig)
    sender = PairedSender(device)
    sender.request("SETUP", plist={"sourceVersion": "380.10", "streams": [{"type": 96, "ct": 99}]}, expect=400)
    LegacySender(device).start(L16)
    sender.start().add_buffered_stream()
    device.player.set_queue(Shuffle=True)
    sender.events.expect(media_command("shtg"))


def test_an_older_sender_is_steered_by_dacp_and_sounds_again_after_a_pause(rig):
    rig.start_avahi()
    device = Device(rig)
    sender = LegacySender(device)
    requests = start_dacp_service(rig, sender)
    stream = sender.start(L16)
    device.player.wait_for_item(Component="airplay")

    for request, path in [(p.PAUSE, "discrete-pause"), (p.RESUME, "play")]:
        device.player.request(request)
        requests.expect((path, sender.ACTIVE_REMOTE))
    stream.send(stream.pack(media.l16(SIGNAL)).values())
    stream.announce(0, sender.clock.now() + 5 * SECOND)
    assert audio.find(SIGNAL, device.listen(8)) is not None

    device.platform.call("SetVolume", "is", 0, "knob")
    device.player.register("bluetooth").master()
    for setting in ["volume=-144.000000", "prevent-playback=1", "prevent-playback=0"]:
        wait_for(lambda: (f"setproperty?dmcp.device-{setting}", sender.ACTIVE_REMOTE) in requests, setting)


def test_a_remote_control_is_relayed_to_the_playing_sender_and_back(rig):
    device = Device(rig)
    remote = PairedSender(device)
    remote.start(isRemoteControlOnly=True, timingProtocol="None")
    relay = {"type": 130, "clientTypeUUID": MEDIA_REMOTE, "clientUUID": "phone"}
    remote.request("SETUP", plist={"streams": [relay]}, expect=400)

    master = PairedSender(device).start()
    remote_id = remote.request("SETUP", plist={"streams": [relay]}).plist["streams"][0]["streamID"]
    master_id = master.events.expect(lambda event: event.get("type") == "remoteConrolSessionCreate")["streamID"]
    for source, source_id, target, target_id in [
        (remote, remote_id, master, master_id),
        (master, master_id, remote, remote_id),
    ]:
        source.request("POST", "/command", headers={"X-Apple-StreamID": source_id}, plist={"params": {"data": b"hi"}})
        target.events.expect({"params": {"data": b"hi"}, "X-Apple-StreamID": target_id})

    remote.request("TEARDOWN", plist={"streams": [{"type": 130, "streamID": remote_id}]})
    master.request("POST", "/command", headers={"X-Apple-StreamID": master_id}, plist={"params": {}}, expect=500)
