"""A web server that serves one file the way faulty or slow servers do, for the renderer's HTTP source."""

import http.server
import random
import socket
import threading
import time

from rig.network import PEER_IP

# How the first request for the file is answered; every later one is answered well, save for its Range.
CUT = "cut"  # the whole length in the headers, and the body ends after `cut_at` bytes
REDIRECT = "redirect"  # 302 to another path, which serves the file
SLOW = "slow"  # the headers after 0.5-2.5 s
DROPPED_AFTER_HEADERS = "dropped after headers"
NO_LENGTH = "no length"  # no Content-Length: the body ends as the link closes
CHUNKED = "chunked"  # no Content-Length: the body comes in chunks of 10000 bytes

HEADER_LINE_GAP = 0.005  # seconds between two lines of an answer's headers

# How a request with a Range is answered.
PART = "part"  # 206 from where it was asked
WHOLE = "whole"  # 200 with the whole file
FROM_0 = "from 0"  # 206 with the whole file


class FaultyWebServer:
    """Serves `file` at `uri`. `cut_at` is a byte count, or a fraction of the file below 1. An answer to a Range
    waits `range_wait` seconds, drawn from a (low, high) pair, before its headers, and the first answer
    `first_wait`. Every answer names the file `content_type`. `arrived[n]` is set as the request numbered n (from 0) arrives; the first byte that each
    request with a Range asks for is in `range_starts`, and the headers of each GET in `headers`."""

    def __init__(
        self, file, first=CUT, cut_at=64 * 1024, range_answer=PART, range_wait=(0, 0), first_wait=(0, 0), features=None,
        content_type="audio/x-wav",
    ):
        data = file.read_bytes()
        self.cut_at = cut_at if cut_at >= 1 else int(len(data) * cut_at)
        self.arrived = [threading.Event() for _ in range(100)]
        self.range_starts = []
        self.headers = []
        self.requests = 0
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_HEAD(self):
                """rygel's look at the URI before it takes it; not counted. A DLNA media server tells the item's
                content features (`features`) when asked."""
                self.send_response(200)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(data)))
                if features and self.headers.get("getcontentFeatures.dlna.org") == "1":
                    self.send_header("contentFeatures.dlna.org", features)
                self.end_headers()

            def do_GET(self):
                server.requests += 1
                server.headers.append(self.headers)
                first_request = server.requests == 1
                server.arrived[min(server.requests, 100) - 1].set()
                asked = self.headers.get("Range")
                start = int(asked[len("bytes=") :].partition("-")[0]) if asked else 0
                try:
                    if first_request:
                        time.sleep(random.uniform(*first_wait))
                    if first_request and first != REDIRECT:
                        return self._faulty(first)
                    if first_request:
                        self.send_response(302)
                        self.send_header("Location", "/moved.wav")
                        self.send_header("Content-Length", "0")
                        return self.end_headers()
                    if asked:
                        server.range_starts.append(start)
                        time.sleep(random.uniform(*range_wait))
                    if not asked or range_answer == WHOLE:
                        return self._answer(200, data)
                    shown = 0 if range_answer == FROM_0 else start
                    self._answer(206, data[shown:], f"bytes {shown}-{len(data) - 1}/{len(data)}")
                except ConnectionError:
                    pass  # the renderer has stopped or sought

            def _answer(self, status, body, content_range=None, length=True, chunked=False):
                """The headers come a line at a time, as from a busy server, so that a request that the
                renderer gives up meanwhile is given up as its answer arrives."""
                lines = [f"HTTP/1.1 {status} {'Partial Content' if content_range else 'OK'}"]
                lines += [f"Date: {self.date_time_string()}", "Server: faulty", f"Content-Type: {content_type}"]
                lines += ["Accept-Ranges: bytes", 'ETag: "track"', "Cache-Control: no-cache"]
                lines += [f"Content-Length: {len(body)}"] if length else ["Connection: close"]
                lines += ["Transfer-Encoding: chunked"] if chunked else []
                lines += [f"Content-Range: {content_range}"] if content_range else []
                for line in lines:
                    self.wfile.write(line.encode() + b"\r\n")
                    self.wfile.flush()
                    time.sleep(HEADER_LINE_GAP)
                self.wfile.write(b"\r\n" + body)

            def _faulty(self, fault):
                if fault == SLOW:
                    time.sleep(random.uniform(0.5, 2.5))
                    return self._answer(200, data)
                if fault == NO_LENGTH:
                    self.close_connection = True
                    return self._answer(200, data, length=False)
                if fault == CHUNKED:
                    chunks = [data[i : i + 10000] for i in range(0, len(data), 10000)] + [b""]
                    body = b"".join(b"%x\r\n%s\r\n" % (len(chunk), chunk) for chunk in chunks)
                    return self._answer(200, body, length=False, chunked=True)
                self.send_response(200)
                self.send_header("Content-Type", content_type)
                self.send_header("Accept-Ranges", "bytes")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                if fault == CUT:
                    self.wfile.write(data[: server.cut_at])
                self.wfile.flush()
                self.close_connection = True
                self.connection.shutdown(socket.SHUT_RDWR)

            def log_message(self, *_):
                pass

        self._server = http.server.ThreadingHTTPServer((PEER_IP, 0), Handler)
        self._server.daemon_threads = True
        threading.Thread(target=self._server.serve_forever, daemon=True).start()
        self.uri = f"http://{PEER_IP}:{self._server.server_port}/track.wav"
