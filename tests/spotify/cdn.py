"""The CDN: nginx, and in front of it a proxy that spoils chosen connections."""

import contextlib
import re
import socket
import socketserver
import threading
from pathlib import Path

from rig.waiting import EventLog, wait_for

ADDRESS = "10.77.0.1"
_PORT, _TRUSTED_PORT, _UNTRUSTED_PORT = 8080, 8443, 8444
_ROOT = Path("/tmp/cdn")
_CONFIGURATION = f"""
daemon off;
master_process off;
pid {_ROOT}/pid;
error_log stderr;
events {{}}
http {{
  access_log {_ROOT}/access.log;
  default_type application/octet-stream;
  root {_ROOT};
  server {{
    listen {_PORT};
    listen {_TRUSTED_PORT} ssl;
    ssl_certificate {_ROOT}/trusted.pem;
    ssl_certificate_key {_ROOT}/trusted.pem;
    location ~ ^/hop/(.*)$ {{ return 302 /$1; }}
  }}
  server {{
    listen {_UNTRUSTED_PORT} ssl;
    ssl_certificate {_ROOT}/untrusted.pem;
    ssl_certificate_key {_ROOT}/untrusted.pem;
  }}
}}
"""


class Cdn:
    """Serves `add`ed tracks. The device trusts the certificate in `root_certificate`."""

    def __init__(self, rig):
        _ROOT.mkdir()
        for name in ("trusted", "untrusted"):
            rig.run_peer(
                "openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                "-subj", f"/O={name}/CN={ADDRESS}", "-keyout", _ROOT / "key", "-out", _ROOT / f"{name}.crt",
            )  # fmt: skip
            (_ROOT / f"{name}.pem").write_text((_ROOT / f"{name}.crt").read_text() + (_ROOT / "key").read_text())
        self.root_certificate = _ROOT / "trusted.crt"
        (_ROOT / "nginx.conf").write_text(_CONFIGURATION)
        rig.start_peer("/usr/sbin/nginx", "-e", "stderr", "-c", _ROOT / "nginx.conf")
        wait_for((_ROOT / "pid").exists, "nginx")

    def add(self, track):
        (_ROOT / track.name).write_bytes(track.data)

    def url(self, path):
        return f"http://{ADDRESS}:{_PORT}/{path}"

    def tls_url(self, path, trusted=True):
        return f"https://{ADDRESS}:{_TRUSTED_PORT if trusted else _UNTRUSTED_PORT}/{path}"

    def redirecting_url(self, path, hops):
        return self.url("hop/" * hops + path)

    def statuses(self):
        """Of the requests that nginx has finished."""
        return [int(status) for status in re.findall(r'HTTP/1.1" (\d+)', (_ROOT / "access.log").read_text())]


class Fault:
    """What happens to one connection: the body ends, or stalls, after `after` bytes; or Range is not passed on."""

    def __init__(self, after=None, stall=False, ignore_range=False):
        self.after, self.stall, self.ignore_range = after, stall, ignore_range


class FaultyProxy(socketserver.ThreadingTCPServer):
    """Gives each connection the next of `faults`. Later ones are passed through, or with `then_dead` closed at
    once. `offsets` are the first bytes that were asked for."""

    daemon_threads = True

    def __init__(self, *faults, then_dead=False):
        super().__init__((ADDRESS, 0), None)
        self._faults, self._then_dead = list(faults), then_dead
        self.offsets = EventLog()
        threading.Thread(target=self.serve_forever, daemon=True).start()

    def url(self, path):
        return f"http://{ADDRESS}:{self.server_address[1]}/{path}"

    def finish_request(self, device, _address):
        request = device.recv(4096)
        self.offsets.append(int(match[1]) if (match := re.search(rb"bytes=(\d+)", request)) else 0)
        if not self._faults and self._then_dead:
            return
        fault = self._faults.pop(0) if self._faults else Fault()
        if fault.ignore_range:
            request = re.sub(rb"Range: .*\r\n", b"", request)
        with socket.create_connection((ADDRESS, _PORT)) as nginx:
            nginx.sendall(request.replace(b"keep-alive", b"close"))
            head, separator, body = nginx.makefile("rb").read().partition(b"\r\n\r\n")
        with contextlib.suppress(ConnectionError):
            device.sendall(head + separator + body[: fault.after])
            if fault.stall:
                device.recv(1)
