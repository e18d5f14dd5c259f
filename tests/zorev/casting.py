"""A whole device in a casting session, with the service's servers around it."""

import asyncio
import itertools
import json
import signal
import ssl
import threading
from pathlib import Path

import websockets
from rig import network
from rig.paths import ROOT
from rig.waiting import EventLog, wait_for

from zorev import cloud

PORT = 2019
CREDENTIAL = "918273645546372819"


class Casting:
    """Starts the player, zorev-connectd and the bridge, and is the app that casts to them. The app id "zorev" has
    its tracks resolved by the content server; any other plays their "srcUrl"."""

    def __init__(self, rig, directory, app_id="other", tracks=1, seconds=20):
        self.authority = cloud.trusted_authority()
        self.audio = cloud.AudioServer(directory, seconds)
        self.content = cloud.ContentServer(self.authority, self.audio)
        self.events = cloud.EventServer(self.authority)
        self.queue = cloud.QueueServer(self.authority, self.audio, tracks)
        self._start_device(rig)

        self.packets = EventLog()
        self._request_ids = itertools.count(1)
        self._connect()
        self.send("startSession", appId=app_id, appName="Test", sessionCredential=CREDENTIAL)
        self.expect("notifySessionStarted")

    def send(self, command, **members):
        """Returns the request id."""
        packet = {"command": command, "requestId": next(self._request_ids), **members}
        self._run(self._socket.send(json.dumps(packet)))
        return packet["requestId"]

    def results(self, request_id):
        answers = (packet for packet in list(self.packets) if packet["command"] == "notifyRequestResult")
        return [answer["resultCode"] for answer in answers if answer["requestId"] == request_id]

    def result(self, request_id):
        return wait_for(lambda: self.results(request_id), f"the answer to request {request_id}")[0]

    def call(self, command, **members):
        return self.result(self.send(command, **members))

    def load(self, **members):
        return self.send("loadCloudQueue", **self.queue.load_members(**members))

    def expect(self, command, **members):
        return self.packets.expect(lambda packet: {"command": command, **members}.items() <= packet.items())

    def expect_item(self, number):
        """Returns the "mediaInfo" of the next report that names this item."""
        packet = self.packets.expect(lambda packet: packet.get("mediaInfo", {}).get("itemId") == f"i{number}")
        return packet["mediaInfo"]

    def expect_state(self, state):
        return self.expect("notifyPlayerStatusChanged", playerState=state)

    def console(self, line):
        Path("/tmp/quarn-debug").write_text(line + "\n")

    def _start_device(self, rig):
        settings = {"ORVIK_ZOREV_STORE_PASSPHRASE": "store-secret", "ORVIK_ZOREV_EVENT_URL": cloud.EVENT_URL}
        rig.run(ROOT / "zorev/identity/make-credential-store", "/opt/orvik/zorev/certs/Vantrell_Kx.dat", env=settings)
        rig.start_platform()
        self.card = rig.start_card(rate=cloud.RATE)
        self.player = rig.start_player()
        self.daemon = rig.start("zorev-connectd", "--enable-debug-port", "true", env=settings, stop_signal=signal.SIGINT)
        self.daemon.wait_for_log("STARTED")
        rig.start("zorev-bridged").wait_for_log("onShuffleChanged")

    def _connect(self):
        self._loop = asyncio.new_event_loop()
        threading.Thread(target=self._loop.run_forever, daemon=True).start()
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        context.check_hostname, context.verify_mode = False, ssl.CERT_NONE

        async def connect():
            self._socket = await websockets.connect(f"wss://{network.DEVICE_IP}:{PORT}", ssl=context, ping_interval=5)

        async def receive():
            async for text in self._socket:
                self.packets.append(json.loads(text))

        self._run(connect())
        self._receiver = asyncio.run_coroutine_threadsafe(receive(), self._loop)

    def _run(self, coroutine):
        return asyncio.run_coroutine_threadsafe(coroutine, self._loop).result()
