"""A phone from outside: an app on this machine casts to the board, which fetches the queue, the tracks and their
playback information from the service's servers on this machine, checks them against its own trust store, plays
them to the loopback and sends the service its events."""

import contextlib
import json

import pytest
import trustme

from board.device import RATE, assert_heard, booted, recording, start_recording
from board.machine import HOST_ADDRESS, TIMEOUT
from rig import audio
from rig.waiting import wait_for
from zorev import cloud
from zorev.app import PORT as APP_PORT
from zorev.app import App

pytestmark = [pytest.mark.board, pytest.mark.deadline(1200)]

SECONDS = 6  # each track's
UNITS = ("zorev-connectd", "zorev-bridged", "ovkplayerd")


@contextlib.contextmanager
def explained(board, received):
    """A failure shows what the app last received (`received` gives its packets) and what the speaker, its bridge
    and the player logged."""
    try:
        yield
    except Exception as failure:
        logged = board.text(f"journalctl -b {' '.join(f'-u {unit}' for unit in UNITS)} | tail -80")
        packets = "\n".join(received()[-20:])
        raise AssertionError(f"{failure}\nThe app's last packets:\n{packets}\n{logged}") from failure


def trust(board, authority):
    """Adds the service's authority as Debian keeps a certificate of the board maker's own: update-ca-certificates
    links it into /etc/ssl/certs by its subject's hash, where the speaker's HTTP client looks. On the emulated CPU
    this takes most of a minute, a few programs for each of Debian's authorities."""
    board.put("/usr/local/share/ca-certificates/orvik-test-service.crt", authority.cert_pem.bytes())
    board.shell("update-ca-certificates")


def played(events):
    """The tracks whose play logs the event server has received, once it has both."""
    logs = [
        event["payload"]["requestedProductId"]
        for request in list(events.requests)
        if request.path == "/api/events"
        for event in json.loads(request.body)["events"]
        if event["name"] == "playback_session"
    ]
    return logs if len(logs) >= 2 else None


def last_state(app):
    states = [packet["playerState"] for packet in list(app.packets) if packet["command"] == "notifyPlayerStatusChanged"]
    return states[-1]


def test_an_app_on_this_machine_casts_and_the_device_fetches_and_plays_both_tracks_and_reports_them(
    rig, tmp_path, monkeypatch
):
    # The service's servers listen on this machine's loopback; the board reaches them at HOST_ADDRESS.
    monkeypatch.setattr(cloud, "LISTEN_AT", "127.0.0.1")
    monkeypatch.setattr(cloud, "REACHED_AT", HOST_ADDRESS)
    authority = trustme.CA()
    tracks = cloud.AudioServer(tmp_path, SECONDS)
    content = cloud.ContentServer(authority, tracks)
    queue = cloud.QueueServer(authority, tracks, 2)
    events = cloud.EventServer(authority)
    servers = [(server.server_port, server.server_port) for server in (tracks, content, queue, events)]
    board = booted(rig, tmp_path, forwards=[(APP_PORT, APP_PORT)], guest_forwards=servers)
    app = None
    with explained(board, lambda: app.texts if app else []):
        assert f"ORVIK_ZOREV_EVENT_URL={events.url}" in board.text("cat /etc/orvik/orvik.env").splitlines()
        trust(board, authority)
        board.wait_for(f"ss -Htln 'sport = :{APP_PORT}' | grep -q .", "the speaker's WebSocket server")
        # The bridge's first Shuffle call turns the player's auto-next on.
        board.wait_for("journalctl -b -u zorev-bridged | grep -q onShuffleChanged", "the bridge to follow the speaker")
        start_recording(board)

        app = App(("127.0.0.1", APP_PORT), TIMEOUT)
        app.start_session("zorev")
        app.expect("notifySessionStarted")
        assert app.call("loadCloudQueue", **queue.load_members(contentServerInfo=content.access(), autoplay=True)) == 0
        app.expect("notifyPlayerStatusChanged", playerState="BUFFERING")
        described = app.packets.expect(lambda packet: "customData" in packet.get("mediaInfo", {}))
        assert json.loads(described["mediaInfo"]["customData"])["sampleRate"] == RATE
        app.expect("notifyPlayerStatusChanged", playerState="PLAYING")
        app.packets.expect(lambda packet: packet.get("mediaInfo", {}).get("itemId") == "i1")
        app.expect("notifyPlayerStatusChanged", playerState="PLAYING")
        # The end of the queue: its last track completed, which the speaker reports as paused where it ended
        # (between the tracks it reports the next one paused at its start).
        app.packets.expect(lambda packet: packet.get("playerState") == "PAUSED" and packet["progress"] > 0)
        heard = recording(board)
        assert last_state(app) == "PAUSED"
        for number in (0, 1):
            assert_heard(board, audio.counter(tracks.frames, first=number * tracks.frames), heard)
        query = "playbackinfopostpaywall?assetpresentation=FULL&playbackmode=STREAM"
        assert [(request.method, request.target) for request in content.requests] == [
            ("POST", "/token"),
            ("GET", f"/tracks/0/{query}"),
            ("GET", f"/tracks/1/{query}"),
        ]
        # Sent to the event server that the board's settings name, and checked against the same trust store.
        assert wait_for(lambda: played(events), "the play log of both tracks", TIMEOUT) == ["0", "1"]
