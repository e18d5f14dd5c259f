"""A UPnP control point on the peers' side, which is GUPnP's own, and a web server for it to point at."""

import http.server
import re
import threading
import time

import gi

gi.require_version("GUPnP", "1.6")
from gi.repository import GLib, GObject, GUPnP

from rig.network import PEER_IP
from rig.waiting import wait_for

REFUSED = "gupnp-control-error"  # the domain of the GLib.Error that a SOAP fault raises


def _context(address, tries=5):
    """A UPnP context on the peers' address. GUPnP picks its HTTP port at random, and now and then one that a
    connection of this host's already holds: it then fails to listen, and another try picks another."""
    for tried in range(1, tries + 1):
        context = GUPnP.Context(host_ip=address)
        try:
            context.init(None)
            return context
        except GLib.Error as error:
            if tried == tries or "Could not create HTTP server" not in error.message:
                raise


class ControlPoint:
    """Waits for the renderer of that name, as seen from `address`; `device` is its description."""

    def __init__(self, friendly_name="Orvik", address=PEER_IP):
        self._context = _context(address)
        self._browser = GUPnP.ControlPoint.new(self._context, "urn:schemas-upnp-org:device:MediaRenderer:2")
        self._browser.set_active(True)
        self.device = wait_for(lambda: self._find(friendly_name), f"the renderer {friendly_name}")
        self._transport = self.device.get_service("urn:schemas-upnp-org:service:AVTransport")

    def _find(self, friendly_name):
        while GLib.MainContext.default().iteration(False):
            pass
        self._browser.rescan()
        return next((d for d in self._browser.list_device_proxies() if d.get_friendly_name() == friendly_name), None)

    @staticmethod
    def _action(name, arguments):
        arguments = {"InstanceID": "0", **arguments}
        return GUPnP.ServiceProxyAction.new_from_list(name, list(arguments), list(arguments.values()))

    def call(self, name, results=(), **arguments):
        """Returns the named results, as text."""
        action = self._action(name, arguments)
        self._transport.call_action(action, None)
        return action.get_result_list(list(results), [GObject.TYPE_STRING] * len(results))[1]  # raises a SOAP fault

    def send(self, name, on_answer, **arguments):
        """Sends the action without waiting; `handle_events` calls `on_answer` with None or the GLib.Error."""

        def answered(proxy, result):
            try:
                proxy.call_action_finish(result).get_result_list([], [])
            except GLib.Error as error:
                return on_answer(error)
            on_answer(None)

        self._transport.call_action_async(self._action(name, arguments), None, answered)

    def transport_state(self):
        return self.call("GetTransportInfo", ["CurrentTransportState"])[0]

    def watch_transport_state(self, on_state):
        """Calls `on_state` with each TransportState that LastChange brings, while `handle_events` runs, from the
        current one on."""
        states = []

        def changed(_proxy, _variable, last_change, *_):
            for state in re.findall(r'<TransportState val="([^"]*)"', last_change):
                states.append(state)
                on_state(state)

        self._transport.add_notify("LastChange", GObject.TYPE_STRING, changed)
        # The subscription's answer and the first event race: handled in one turn of the loop, the event can be
        # refused, which is only noticed at the next. Until the first has come, subscribe again.
        for _ in range(10):
            self._transport.set_subscribed(True)
            deadline = time.monotonic() + 2
            while not states and time.monotonic() < deadline:
                self.handle_events()
            if states:
                return
            self._transport.set_subscribed(False)
        raise TimeoutError("no first event from the renderer")

    @staticmethod
    def handle_events(seconds=0.01):
        """Handles what comes for that long."""
        context = GLib.MainContext.default()
        GLib.timeout_add(int(seconds * 1000), lambda: False)
        context.iteration(True)
        while context.iteration(False):
            pass

    def play(self, uri, didl_lite=""):
        self.call("SetAVTransportURI", CurrentURI=uri, CurrentURIMetaData=didl_lite)
        self.call("Play", Speed="1")


class TrackServer:
    """Serves one file at `uri`. With `stall_at`, downloads wait at that byte until `go_on` is set. A renderer
    behind a forward reaches `address` at `reached_at` ("host:port"). `on_get` is called with each GET's first
    byte as the request arrives."""

    def __init__(
        self, file, stall_at=None, content_type="audio/x-wav", address=(PEER_IP, 0), reached_at=None, on_get=None
    ):
        self.go_on = go_on = threading.Event()
        data = file.read_bytes()

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_HEAD(self):
                first = int(self.headers.get("Range", "bytes=0-")[len("bytes=") :].partition("-")[0])
                self.send_response(206 if first else 200)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", len(data) - first)
                self.send_header("Accept-Ranges", "none" if stall_at else "bytes")
                if first:
                    self.send_header("Content-Range", f"bytes {first}-{len(data) - 1}/{len(data)}")
                self.end_headers()
                return first

            def do_GET(self):
                first = self.do_HEAD()
                if on_get:
                    on_get(first)
                try:
                    self.wfile.write(data[first:stall_at])
                    if stall_at:
                        go_on.wait()
                        self.wfile.write(data[max(first, stall_at) :])
                except ConnectionError:
                    pass  # the renderer has stopped or sought

            def log_message(self, *_):
                pass

        server = http.server.ThreadingHTTPServer(address, Handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.uri = f"http://{reached_at or f'{PEER_IP}:{server.server_port}'}/track{file.suffix}"
