"""Reading one HTTP request on a scripted peer's server side, as the renderer's events come to a subscriber."""

import re

_CHUNK = 65536


def read_request(link):
    """The head and the body of the request that comes on `link`, the body as long as its Content-Length says;
    ConnectionError where the peer closes before either has ended."""
    request = b""
    while b"\r\n\r\n" not in request:
        request += link.recv(_CHUNK) or b"!"
        if request.endswith(b"!"):
            raise ConnectionError("closed before the request ended")
    head, _, body = request.partition(b"\r\n\r\n")
    length = int(re.search(rb"(?i)\r\ncontent-length: *(\d+)", head)[1])
    while len(body) < length:
        body += link.recv(_CHUNK) or b"!"
        if body.endswith(b"!"):
            raise ConnectionError("closed before the body ended")
    return head, body
