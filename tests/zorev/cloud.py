"""The service's servers: tokens, playback information, events, the cloud queue and the audio files."""

import base64
import itertools
import json
import re
import ssl
import subprocess
import threading
import time
from dataclasses import dataclass, field
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path
from urllib.parse import parse_qsl, urlsplit

import trustme
from rig import audio, network
from rig.waiting import EventLog

RATE = 44100
EVENT_PORT = 8443
EVENT_URL = f"https://{network.PEER_IP}:{EVENT_PORT}"
# Where the servers listen, and the address in the URLs that they hand out: another for a device behind a forward.
LISTEN_AT = REACHED_AT = network.PEER_IP


@dataclass
class Request:
    method: str
    target: str
    headers: object
    body: str
    port: int  # the device's end, which tells connections apart
    time: float = field(default_factory=time.monotonic)

    @property
    def path(self):
        return urlsplit(self.target).path

    @property
    def query(self):
        return dict(parse_qsl(urlsplit(self.target).query))


@dataclass
class Flood:
    """An answer body of `size` bytes, made as it is sent, in chunks and with no length announced."""

    size: int
    chunk: bytes = b"x" * 65536


def padded(value, size):
    """The JSON text of `value` with a member "padding" that makes it `size` bytes long."""
    bare = len(json.dumps({**value, "padding": ""}).encode())
    text = json.dumps({**value, "padding": "x" * (size - bare)}).encode()
    assert len(text) == size
    return text


class _Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def _serve(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0))).decode()
        request = Request(self.command, self.path, self.headers, body, self.client_address[1])
        status, content, *headers = self.server.respond(request)
        if isinstance(content, Flood):
            return self._flood(status, content)
        sizes = [size for fragment, size in self.server.padding.items() if fragment in request.path]
        if isinstance(content, dict) and sizes:
            content = padded(content, *sizes)
        if not isinstance(content, bytes):
            content = json.dumps(content).encode()
        self.send_response(status)
        for header in (*headers, ("Content-Length", len(content))):
            self.send_header(*header)
        self.end_headers()
        self.wfile.write(content)

    def _flood(self, status, flood):
        self.send_response(status)
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        for _ in range(flood.size // len(flood.chunk)):
            self.wfile.write(b"%x\r\n%b\r\n" % (len(flood.chunk), flood.chunk))
        self.wfile.write(b"0\r\n\r\n")

    do_GET = do_POST = do_PUT = do_DELETE = _serve

    def log_message(self, *_):
        pass


class Server(ThreadingHTTPServer):
    """Records every request. A subclass's `answer` gives (status, bytes or JSON value, headers...)."""

    def __init__(self, authority=None, port=0):
        super().__init__((LISTEN_AT, port), _Handler)
        self.url = f"{'https' if authority else 'http'}://{REACHED_AT}:{self.server_port}"
        self.requests = EventLog()
        self.answering = threading.Event()  # clear it to leave requests waiting
        self.answering.set()
        self.delay = 0  # seconds before each answer
        self.padding = {}  # path fragment: the length to which JSON objects for such paths are padded
        self._scripted = []
        if authority:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            authority.issue_cert(REACHED_AT).configure_cert(context)
            self.socket = context.wrap_socket(self.socket, server_side=True, do_handshake_on_connect=False)
        threading.Thread(target=self.serve_forever, daemon=True).start()

    def script(self, fragment, *answers):
        """The next requests whose path holds `fragment` get these answers, one each."""
        self._scripted += [(fragment, answer) for answer in answers]

    def seen(self, fragment):
        return [request for request in self.requests if fragment in request.path]

    def respond(self, request):
        self.requests.append(request)
        self.answering.wait()
        time.sleep(self.delay)
        for entry in self._scripted:
            if entry[0] in request.path:
                self._scripted.remove(entry)
                return entry[1]
        return self.answer(request)

    def handle_error(self, request, client_address):
        """The device drops connections whenever it loses interest."""


def trusted_authority():
    """A new certificate authority that the device trusts. /etc is private to the scenario."""
    authority = trustme.CA()
    pem = authority.cert_pem.bytes()
    subject_hash = subprocess.check_output(("openssl", "x509", "-hash", "-noout"), input=pem).decode().strip()
    Path(f"/etc/ssl/certs/{subject_hash}.0").write_bytes(pem)
    return authority


def steady_numbers(heard, run=2000):
    """The frame numbers of a recording of the counter signal, without the player's fades, which falsify them."""
    numbers = audio.counter_numbers(heard)
    return numbers[:-run][numbers[run:] - numbers[:-run] == run]


class AudioServer(Server):
    """Serves /N.wav. The tracks are consecutive stretches of the counter signal."""

    def __init__(self, directory, seconds):
        super().__init__()
        self.frames = int(seconds * RATE)
        self._directory = directory

    def tracks_in(self, heard):
        """The tracks that a recording passes through, in order."""
        return [int(track) for track, _ in itertools.groupby(steady_numbers(heard) // self.frames)]

    def answer(self, request):
        file = self._directory / request.path.lstrip("/")
        audio.write_wav(file, audio.counter(self.frames, first=int(file.stem) * self.frames))
        data = file.read_bytes()
        headers = ("Content-Type", "audio/x-wav"), ("Accept-Ranges", "bytes")
        if wanted := re.match(r"bytes=(\d+)-", request.headers.get("Range", "")):
            first = int(wanted[1])
            return 206, data[first:], *headers, ("Content-Range", f"bytes {first}-{len(data) - 1}/{len(data)}")
        return 200, data, *headers


class ContentServer(Server):
    """Switches tokens at /token and resolves /tracks/N/... to the audio server's file N."""

    def __init__(self, authority, audio_server, name="content"):
        super().__init__(authority)
        self.token = f"{name}-streaming-secret"
        self._audio_url = audio_server.url

    def access(self, token="app-secret"):
        """A "contentServerInfo"."""
        oauth = {
            "serverUrl": f"{self.url}/token",
            "authInfo": {"oauthParameters": {"accessToken": token, "refreshToken": "refresh-secret"}},
            "formParameters": {"grant": "form-secret"},
        }
        return {"serverUrl": self.url, "authInfo": {"oauthServerInfo": oauth}}

    def answer(self, request):
        if request.path == "/token":
            return 200, {"access_token": self.token, "refresh_token": "renewal-secret"}
        if request.headers["authorization"] != f"Bearer {self.token}":
            return 401, {"subStatus": 11003}
        track = request.path.split("/")[2]
        manifest = {"codecs": "flac", "encryptionType": "NONE", "urls": [f"{self._audio_url}/{track}.wav"]}
        return 200, {
            "trackId": int(track),
            "assetPresentation": "FULL",
            "audioMode": "STEREO",
            "audioQuality": "LOSSLESS",
            "sampleRate": RATE,
            "bitDepth": 16,
            "manifest": base64.b64encode(json.dumps(manifest).encode()).decode(),
        }


class EventServer(Server):
    def __init__(self, authority):
        super().__init__(authority, EVENT_PORT)

    def next_batch(self):
        return json.loads(self.requests.expect(lambda request: request.path == "/api/events").body)["events"]

    def answer(self, request):
        return 200, b""


class QueueServer(Server):
    """The queue "Q", whose item iN plays track N."""

    def __init__(self, authority, audio_server, length):
        super().__init__(authority)
        self.length = length
        self._audio_url = audio_server.url

    def access(self, token="queue-secret"):
        """A "queueServerInfo"."""
        return {
            "serverUrl": self.url,
            "authInfo": {"headerAuth": f"Bearer {token}"},
            "httpHeaderFields": ["X-Key: header-secret"],
        }

    def media_info(self, number):
        """An item as an app writes it."""
        return {
            "itemId": f"i{number}",
            "mediaId": str(number),
            "srcUrl": f"{self._audio_url}/{number}.wav",
            "metadata": {"title": f"Track {number}"},
        }

    def load_members(self, current=0, size=6, **more):
        """The members of a "loadCloudQueue"."""
        return {
            "queueInfo": {"queueId": "Q", "repeatMode": "OFF", "maxBeforeSize": size, "maxAfterSize": size},
            "queueServerInfo": self.access(),
            "currentMediaInfo": self.media_info(current),
            **more,
        }

    def around(self, item_id, before, after):
        centre = int(item_id[1:])
        return range(max(centre - before, 0), min(centre + after + 1, self.length))

    def answer(self, request):
        if request.path != "/Q/window":
            return 200, b""
        query = request.query
        numbers = self.around(query["itemid"], int(query["beforesize"]), int(query["aftersize"]))
        items = [
            {"id": info["itemId"], "media_id": info["mediaId"], "src_url": info["srcUrl"],
             "display_info": info["metadata"]}
            for info in map(self.media_info, numbers)
        ]  # fmt: skip
        return 200, {"items": items, "includes_head": 0 in numbers, "includes_tail": self.length - 1 in numbers}
