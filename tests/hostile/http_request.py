"""Reading one HTTP request on a scripted peer's server side, as the renderer's events come to a subscriber."""

import re
import socket
import threading

_CHUNK = 65536


def read_request(link):
    """The head and the body of the request that comes on `link`, the body as long as its Content-Length says;
    ConnectionError where the peer closes before either has ended."""
    request = b""
    while b"\r\n\r\n" not in request:
        request += _received(link, "the request")
    head, _, body = request.partition(b"\r\n\r\n")
    length = int(re.search(rb"(?i)\r\ncontent-length: *(\d+)", head)[1])
    while len(body) < length:
        body += _received(link, "the body")
    return head, body


def _received(link, what):
    chunk = link.recv(_CHUNK)
    if not chunk:
        raise ConnectionError(f"closed before {what} ended")
    return chunk


class EventServer:
    """A subscriber's event server at `address`, whose `_serve` takes each connection that comes on a thread of
    its own."""

    def __init__(self, address):
        self._listener = socket.create_server((address, 0), backlog=64)
        self._bound = self._listener.getsockname()
        self.url = f"http://{address}:{self._bound[1]}/event"
        self._links = []
        self._start()

    def _start(self):
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                link, _ = self._listener.accept()
            except OSError:
                return
            self._links.append(link)
            threading.Thread(target=self._serve, args=(link,), daemon=True).start()

    def _serve(self, link):
        raise NotImplementedError
