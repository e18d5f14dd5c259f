"""A stand-in for the service's resolver and access point, with a signature key of its own."""

import json
import socket
import struct
import threading
import time
from dataclasses import dataclass

from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import padding, rsa

from rig import network
from rig.waiting import EventLog

from .shannon import Shannon
from .wire import KeyPair, decode, encode, hmac_sha1

RESOLVER_HOST, HOST, PORT = "resolver.service.test", "ap1.service.test", 4070
DEVICES = "hm://hwptp/v1/devices"
REUSABLE_TYPE = 1

PING, STREAM_REQUEST, CHANNEL_DATA, CHANNEL_ERROR, CHANNEL_RELEASE = 4, 8, 9, 10, 11
SERVER_DISCONNECT, LOG_TEXT, KEEP_ALIVE, KEEP_ALIVE_ACK, READY = 65, 72, 73, 74, 105
LOGIN, WELCOME, AUTH_FAILURE, REQUEST, PUSH = 171, 172, 173, 178, 181


def reusable_credential(user):
    return b"reusable for " + user.encode()


@dataclass
class Login:
    user: str
    type: int
    data: bytes


@dataclass
class Request:
    """A hermes request. It may be answered at any time, from any thread."""

    method: str
    uri: str
    body: bytes
    sequence: int
    connection: "Connection"

    def reply(self, body=b"", status=200):
        self.connection.send_message(REQUEST, self.sequence, self.uri, status, body)


class Connection:
    """One client: the handshake, then sealed packets."""

    def __init__(self, client):
        self._socket = client
        self._stream = client.makefile("rb")
        self._lock = threading.Lock()
        self._sent = self._received = 0

    def handshake(self, sign):
        """Returns the hello; raises if the client's proof is wrong."""
        head = self._read(6)
        hello = head + self._read(int.from_bytes(head[2:], "big") - 6)
        keys = KeyPair()
        message = encode({10: {10: {10: {10: keys.public, 20: 0, 30: sign(keys.public)}}}})
        reply = struct.pack(">I", len(message) + 4) + message
        self._socket.sendall(reply)

        shared = keys.shared_with(decode(hello[6:], 50, 10)[10])
        material = b"".join(hmac_sha1(shared, hello + reply + bytes([block])) for block in range(1, 6))
        self._in, self._out = Shannon(material[20:52]), Shannon(material[52:84])
        answer = self._read(int.from_bytes(self._read(4), "big") - 4)
        assert decode(answer, 10, 10)[10] == hmac_sha1(material[:20], hello + reply), "wrong proof"
        return hello

    def receive(self):
        nonce = struct.pack(">I", self._received)
        self._received += 1
        head = self._read(3)
        kind, size = struct.unpack(">BH", self._in.peek(nonce, head))
        plain, mac = self._in.process(nonce, head + self._read(size), decrypt=True)
        assert self._read(4) == mac, "wrong MAC"
        return kind, plain[3:]

    def send(self, kind, payload=b"", spoil_mac=False):
        with self._lock:
            plain = struct.pack(">BH", kind, len(payload)) + payload
            sealed, mac = self._out.process(struct.pack(">I", self._sent), plain, decrypt=False)
            self._sent += 1
            self._socket.sendall(sealed + bytes([mac[0] ^ spoil_mac]) + mac[1:])

    def send_message(self, kind, sequence, uri, status, body):
        parts = (encode({1: uri, 4: status * 2}), body)
        frame = struct.pack(">HIBH", 4, sequence, 1, len(parts))
        self.send(kind, frame + b"".join(struct.pack(">H", len(part)) + part for part in parts))

    def parse_request(self, payload):
        _, sequence, _, count, size = struct.unpack_from(">HIBHH", payload)
        header = decode(payload[11 : 11 + size])
        body = payload[13 + size :] if count > 1 else b""
        return Request(header[3].decode(), header[1].decode(), body, sequence, self)

    def close(self):
        self._socket.shutdown(socket.SHUT_RDWR)

    def _read(self, size):
        if len(data := self._stream.read(size)) < size:
            raise ConnectionError("closed")
        return data


class AccessPoint:
    """Welcomes every login and answers every request with 200, unless told otherwise. Start the daemon with
    `environment`. All that happens is noted in `events` as (name, detail): ("resolve", request text),
    ("hello", bytes), ("login", Login), ("request", Request), ("packet", (type, payload)), ("closed", None)."""

    def __init__(self, rig):
        self.events = EventLog()
        self.connection = None  # the latest that was welcomed
        self.on_request = self.answer_plainly  # gets each Request
        self.on_packet = {KEEP_ALIVE: lambda _: self.connection.send(KEEP_ALIVE_ACK)}  # by type; gets the payload
        self.sign_wrongly = False
        self.refusal = None  # the payload with which to refuse logins
        self._key = rsa.generate_private_key(65537, 2048)
        self.environment = {
            "ORVIK_SPOTIFY_RESOLVER_HOST": RESOLVER_HOST,
            "ORVIK_SPOTIFY_FALLBACK_HOST": HOST,
            "ORVIK_SPOTIFY_SERVER_KEY": f"{self._key.public_key().public_numbers().n:x}",
        }
        rig.add_host(RESOLVER_HOST)
        rig.add_host(HOST)
        self._listen(80, self._resolve)
        self._listen(PORT, self._serve)

    def answer_plainly(self, request):
        """A registration gets an image base URL, no limit on commands, a blob and a first message id."""
        registration = encode({3: "http://images.service.test/", 10: b"registered", 11: 1})
        request.reply(registration if (request.method, request.uri) == ("POST", DEVICES) else b"")

    def push(self, command, body=b""):
        self.connection.send_message(PUSH, 0, f"hm://hwptp/v1/{command}", 200, body)

    def expect(self, name):
        return self.events.expect(lambda event: event[0] == name)[1]

    def expect_request(self, method, uri_end):
        def wanted(event):
            return event[0] == "request" and event[1].method == method and event[1].uri.endswith(uri_end)

        return self.events.expect(wanted)[1]

    def expect_log_text(self, text):
        def wanted(event):
            return event[0] == "packet" and event[1][0] == LOG_TEXT and text in event[1][1]

        return self.events.expect(wanted)[1][1]

    def wait_until_logged_in(self):
        """The client uploads this line once its registration has been answered."""
        self.expect_log_text(b"\thttps")

    def all(self, name):
        return [detail for event, detail in list(self.events) if event == name]

    def _listen(self, port, serve):
        listener = socket.create_server((network.PEER_IP, port))

        def accept():
            while True:
                threading.Thread(target=serve, args=(listener.accept()[0],), daemon=True).start()

        threading.Thread(target=accept, daemon=True).start()

    def _resolve(self, client):
        with client, client.makefile("rb") as stream:
            lines = iter(lambda: stream.readline().strip(), b"")
            self.events.append(("resolve", b"\n".join(lines).decode()))
            client.sendall(b"HTTP/1.0 200 OK\r\n\r\n" + json.dumps({"ap_list": [f"{HOST}:{PORT}"]}).encode())

    def _sign(self, data):
        return self._key.sign(data + b"!" * self.sign_wrongly, padding.PKCS1v15(), hashes.SHA1())

    def _serve(self, client):
        client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        connection = Connection(client)
        try:
            self.events.append(("hello", connection.handshake(self._sign)))
            while True:
                self._handle(connection, *connection.receive())
        except OSError:
            self.events.append(("closed", None))

    def _handle(self, connection, kind, payload):
        if kind == LOGIN:
            self._log_in(connection, decode(payload, 10))
        elif kind == REQUEST:
            request = connection.parse_request(payload)
            self.events.append(("request", request))
            self.on_request(request)
        else:
            self.events.append(("packet", (kind, payload)))
            self.on_packet.get(kind, lambda _: None)(payload)

    def _log_in(self, connection, credentials):
        login = Login((credentials[10] or b"").decode(), credentials[20], credentials[30])
        refusal = self.refusal
        self.events.append(("login", login))
        if refusal is not None:
            return connection.send(AUTH_FAILURE, refusal)
        user = login.user or "owner-of-token"
        self.connection = connection
        connection.send(WELCOME, encode({10: user, 20: 0, 25: 0, 30: REUSABLE_TYPE, 40: reusable_credential(user)}))
        connection.send(PING, struct.pack(">I", int(time.time())))
        connection.send(READY)
