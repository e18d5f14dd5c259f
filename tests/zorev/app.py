"""A controller app: JSON commands over the TLS WebSocket."""

import asyncio
import itertools
import json
import ssl
import threading

import websockets
from rig import network
from rig.waiting import TIMEOUT, EventLog, wait_for

PORT = 2019
CREDENTIAL = "918273645546372819"


class Packets(EventLog):
    """The JSON packets that a peer has received; `expect` waits `timeout` seconds unless told otherwise."""

    def __init__(self, timeout=TIMEOUT):
        super().__init__()
        self.timeout = timeout

    def expect(self, wanted, timeout=None):
        return super().expect(wanted, self.timeout if timeout is None else timeout)

    def expect_command(self, command, **members):
        return self.expect(lambda packet: {"command": command, **members}.items() <= packet.items())


class App:
    """Connects to the device's address and port; waits at most `timeout` seconds for each answer and report."""

    def __init__(self, device=(network.DEVICE_IP, PORT), timeout=TIMEOUT):
        self._device = device
        self.packets = Packets(timeout)
        self.texts = []  # the same, as they were sent
        self.expect = self.packets.expect_command
        self._request_ids = itertools.count(1)
        self._loop = asyncio.new_event_loop()
        threading.Thread(target=self._loop.run_forever, daemon=True).start()
        self._socket = self._submit(self._connect()).result()
        self._receiver = self._submit(self._receive())

    def send(self, command, **members):
        """Returns the request id."""
        packet = {"command": command, "requestId": next(self._request_ids), **members}
        self._submit(self._socket.send(json.dumps(packet))).result()
        return packet["requestId"]

    def results(self, request_id):
        answers = (packet for packet in list(self.packets) if packet["command"] == "notifyRequestResult")
        return [answer["resultCode"] for answer in answers if answer["requestId"] == request_id]

    def result(self, request_id):
        what = f"the answer to request {request_id}"
        return wait_for(lambda: self.results(request_id), what, self.packets.timeout)[0]

    def call(self, command, **members):
        return self.result(self.send(command, **members))

    def start_session(self, app_id="other", credential=CREDENTIAL):
        self.send("startSession", appId=app_id, appName="Test", sessionCredential=credential)

    def wait_for_close(self):
        """Returns the close code."""
        return wait_for(lambda: self._socket.close_code, "the device to close the connection")

    async def _connect(self):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        context.check_hostname, context.verify_mode = False, ssl.CERT_NONE
        host, port = self._device
        timeout = self.packets.timeout
        return await websockets.connect(f"wss://{host}:{port}", ssl=context, ping_interval=5, open_timeout=timeout)

    async def _receive(self):
        async for text in self._socket:
            self.texts.append(text)
            self.packets.append(json.loads(text))

    def _submit(self, coroutine):
        return asyncio.run_coroutine_threadsafe(coroutine, self._loop)
