"""upnp-rendererd's rows: its HTTP server (description, control, events) and its SSDP."""

import re
import socket
import tempfile
import threading
import time
import urllib.parse
from dataclasses import dataclass
from pathlib import Path

import numpy as np

from hostile import peers
from hostile.peers import MIB
from hostile.rows import MACHINE_CEILING, CROWD, PROMPT, Target, Row, FLOOD_CORES, refusals_logged, crowd
from rig import audio, network
from rig.daemons import DAEMONS


@dataclass
class Renderer:
    """The renderer's HTTP address, and the paths of its services' control and event URLs, by service name."""

    address: tuple
    control: dict
    events: dict
    source: str = None  # the well-behaved peer's
    card: object = None  # what the player plays to

    def request(self, method, path, headers=(), body=b""):
        lines = [f"{method} {path} HTTP/1.1", f"Host: {self.address[0]}:{self.address[1]}", *headers]
        if body or method == "POST":
            lines.append(f"Content-Length: {len(body)}")
        return ("\r\n".join(lines) + "\r\n\r\n").encode() + body

    def action(self, service, name, **arguments):
        kind = f"urn:schemas-upnp-org:service:{service}:{2 if service == 'AVTransport' else 1}"
        values = "".join(f"<{key}>{value}</{key}>" for key, value in {"InstanceID": 0, **arguments}.items())
        body = (
            '<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" '
            's:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body>'
            f'<u:{name} xmlns:u="{kind}">{values}</u:{name}></s:Body></s:Envelope>'
        ).encode()
        headers = ['Content-Type: text/xml; charset="utf-8"', f'SOAPACTION: "{kind}#{name}"']
        return self.request("POST", self.control[service], headers, body)

    def subscribe(self, service, callback):
        headers = [f"CALLBACK: <{callback}>", "NT: upnp:event", "TIMEOUT: Second-1800"]
        return self.request("SUBSCRIBE", self.events[service], headers)


def find_renderer():
    from sources.control_point import ControlPoint  # GUPnP, which only these rows need

    device = ControlPoint().device
    location = urllib.parse.urlsplit(device.get_location())
    control, events = {}, {}
    for service in ("AVTransport", "RenderingControl"):
        proxy = device.get_service(f"urn:schemas-upnp-org:service:{service}")
        control[service] = urllib.parse.urlsplit(proxy.get_control_url()).path
        events[service] = urllib.parse.urlsplit(proxy.get_event_subscription_url()).path
    return Renderer((location.hostname, location.port), control, events)


def start_renderer(rig, source):
    rig.start_platform()
    card = rig.start_card()
    rig.start_player()
    program = DAEMONS["upnp-rendererd"].start(rig, "eno0")
    program.wait_for_log("Rend: Adding ethernet interface: eno0")
    renderer = find_renderer()
    renderer.source, renderer.card = source, card
    get_transport_info = renderer.action("AVTransport", "GetTransportInfo")
    answered = lambda: answer_status(renderer.address, get_transport_info, source) == 200  # noqa: E731
    return Target(program, renderer.address, answered, renderer=renderer)


def answer_status(address, request, source=None, timeout=2.0):
    """The status of the device's answer to `request` on a fresh connection, or None."""
    answer = peers.exchange(address, request, source, timeout)
    match = re.match(rb"HTTP/1\.1 (\d{3}) ", answer)
    return int(match[1]) if match else None


_DECLARED_BODY = 100 * MIB


def renderer_long_body(target, growth):
    """One POST to the transport's control URL that declares a body of 100 MiB and then sends it: the renderer
    must refuse it from its header, before the body, and never hold the body."""
    renderer = target.renderer
    header = renderer.action("AVTransport", "GetTransportInfo").split(b"\r\n\r\n")[0]
    header = re.sub(rb"Content-Length: \d+", f"Content-Length: {_DECLARED_BODY}".encode(), header) + b"\r\n\r\n"
    sent, chunk = 0, bytes(MIB)
    with socket.create_connection(target.address, 10) as link:
        link.sendall(header)
        link.settimeout(2)
        try:
            early = link.recv(64)  # the body would be lost behind the answer's reset
        except TimeoutError:
            early = b""
        link.settimeout(5)
        try:
            while sent < _DECLARED_BODY and growth() < MACHINE_CEILING:
                link.sendall(chunk)
                sent += len(chunk)
        except OSError:  # refused and closed
            pass
    return {
        "answer before the body": early[:12].decode(errors="replace"),
        "refused with 413 before the body": early.startswith(b"HTTP/1.1 413"),
        "MiB sent": sent // MIB,
        "answered after": peers.first_answer(target.answered, PROMPT),
    }


class DeafCallbacks:
    """A host that accepts the renderer's event connections and never reads from them; past CROWD of them it
    closes each at once. It notes when each came."""

    def __init__(self):
        self._listener = socket.create_server((network.PEER_IP, 0), backlog=4096)
        self.url = f"http://{network.PEER_IP}:{self._listener.getsockname()[1]}/event"
        self._held, self._stop = [], threading.Event()
        self.accepted = []  # monotonic times
        self._listener.settimeout(0.2)
        self._thread = threading.Thread(target=self._accept, daemon=True)
        self._thread.start()

    def _accept(self):
        while not self._stop.is_set():
            try:
                link, _ = self._listener.accept()
            except TimeoutError:
                continue
            self.accepted.append(time.monotonic())
            if len(self._held) >= CROWD:
                link.close()
                continue
            link.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            self._held.append(link)

    def since(self, seconds):
        """How many event connections came within the last `seconds`."""
        return sum(when > time.monotonic() - seconds for when in self.accepted)

    def close(self):
        self._stop.set()
        self._thread.join()
        for link in self._held + [self._listener]:
            link.close()


def subscribe_many(target, callback, count, seconds):
    """Up to `count` subscriptions to the renderer's volume within `seconds`; how many it took."""
    request = target.renderer.subscribe("RenderingControl", callback)
    deadline, taken = time.monotonic() + seconds, 0
    for _ in range(count):
        if time.monotonic() > deadline:
            break
        taken += answer_status(target.address, request) == 200
    return taken


# A control point that has been answered within this has been answered promptly.
_PROMPT_CONTROL = 1.0
# The last stretch of a row in which a subscriber that never read must no longer be sent events.
_LET_GO_SECONDS = 10


def renderer_subscribers_never_read(target, growth):
    """2,000 subscriptions to the volume's events, each with a callback that accepts and never reads; then another
    address sets the volume every 0.2 s for 30 s, and each must be answered within a second. By the last 10 s the
    renderer must have let go of those subscribers, and send them nothing more."""
    callbacks = DeafCallbacks()
    taken = subscribe_many(target, callbacks.url, CROWD, 30)
    tries = 150
    prompt, slowest = set_volume_promptly(target, growth, lambda number: number % 50, lambda number: number == tries)
    late_events = callbacks.since(_LET_GO_SECONDS)
    callbacks.close()
    return {
        "subscriptions taken": taken,
        "SetVolume answered within 1 s": f"{prompt} of {tries}",
        "slowest s": round(slowest, 2),
        "every SetVolume prompt": prompt == tries,
        f"event connections in the last {_LET_GO_SECONDS} s": late_events,
        "deaf subscribers let go": late_events == 0,
        "answered after": peers.first_answer(target.answered, PROMPT),
    }


def set_volume_promptly(target, growth, volume, done):
    """Sets the volume to `volume(number)` from the well-behaved peer every 0.2 s until `done(number)`, or the
    daemon has grown past the machine's ceiling; how many were answered within a second, and the slowest."""
    prompt = number = 0
    slowest = 0.0
    while not done(number) and growth() < MACHINE_CEILING:
        started = time.monotonic()
        arguments = {"Channel": "Master", "DesiredVolume": volume(number)}
        request = target.renderer.action("RenderingControl", "SetVolume", **arguments)
        answered = answer_status(target.address, request, target.renderer.source, _PROMPT_CONTROL) == 200
        took = time.monotonic() - started
        slowest = max(slowest, took)
        prompt += answered and took <= _PROMPT_CONTROL
        number += 1
        time.sleep(max(0.0, started + 0.2 - time.monotonic()))
    return prompt, slowest


_TRACK_SECONDS = 30
_RATE = 44100
# What a new item may lose at its start on this rig's sink.
_ITEM_START_TRIM = 100


def renderer_subscribers_never_read_while_playing(target, growth):
    """While a counted track plays through the renderer, 2,000 subscriptions to both services' events, each with
    a callback that accepts and never reads. Another address sets the volume every 0.2 s meanwhile, each within a
    second; it keeps it at 100, where the samples pass unchanged, so that every frame must be heard in order."""
    from sources.control_point import ControlPoint, TrackServer

    renderer = target.renderer
    frames = audio.counter(_TRACK_SECONDS * _RATE)
    with tempfile.TemporaryDirectory() as directory:
        track = TrackServer(audio.write_wav(Path(directory) / "track.wav", frames))
        renderer.card.forget()
        ControlPoint().play(track.uri)
        callbacks = DeafCallbacks()
        taken = {}

        def subscribe():
            for service in ("AVTransport", "RenderingControl"):
                request = renderer.subscribe(service, callbacks.url)
                taken[service] = sum(answer_status(target.address, request) == 200 for _ in range(CROWD // 2))

        flood = threading.Thread(target=subscribe, daemon=True)
        flood.start()
        track_ends = time.monotonic() + _TRACK_SECONDS
        prompt, slowest = set_volume_promptly(target, growth, lambda _: 100, lambda _: time.monotonic() > track_ends)
        tries = round(_TRACK_SECONDS / 0.2)
        flood.join(PROMPT)
        renderer.card.wait_for_silence(1)
        numbers = audio.counter_numbers(renderer.card.heard())
        callbacks.close()
    whole = numbers.size > 0 and (np.diff(numbers) == 1).all() and numbers[0] <= _ITEM_START_TRIM
    return {
        "subscriptions taken": taken,
        "SetVolume answered within 1 s": f"{prompt} of about {tries}",
        "slowest s": round(slowest, 2),
        "every SetVolume prompt": prompt >= tries - 1 and slowest <= _PROMPT_CONTROL,
        "frames heard": f"{numbers.size} of {len(frames)}",
        "every frame heard in order": bool(whole and numbers[-1] == len(frames) - 1),
        "answered after": peers.first_answer(target.answered, PROMPT),
    }


def renderer_subscribers_closed(target, growth):
    """20,000 subscriptions whose callbacks point at a closed port."""
    with socket.create_server((network.PEER_IP, 0)) as closed:
        callback = f"http://{network.PEER_IP}:{closed.getsockname()[1]}/event"
    taken, started = 0, time.monotonic()
    while taken < 20_000 and time.monotonic() - started < 30 and growth() < MACHINE_CEILING:
        taken += subscribe_many(target, callback, 500, 30)
        if not target.program.running:
            break
    return {"subscriptions taken": taken, "answered after": peers.first_answer(target.answered, PROMPT)}


_SSDP_GROUP, _SSDP_PORT = "239.255.255.250", 1900
_RENDERER = "urn:schemas-upnp-org:device:MediaRenderer:2"
_SSDP_FLOOD_RATE = 20_000  # searches a second
_SSDP_FLOOD_SECONDS = 30  # at most; the rows stop it sooner
# The longest wait that a search may ask for, which the renderer would hold each answer for.
_SSDP_LONGEST_MX = 120
_SSDP_TRIES = 10
_SSDP_AFTER = 10


def m_search(target, mx, destination):
    return (
        f"M-SEARCH * HTTP/1.1\r\nHOST: {destination}:{_SSDP_PORT}\r\nMAN: \"ssdp:discover\"\r\nMX: {mx}\r\n"
        f"ST: {target}\r\n\r\n"
    ).encode()


def ssdp_destination(kind):
    return (_SSDP_GROUP if kind == "group" else network.DEVICE_IP, _SSDP_PORT)


def ssdp_flood_destination(target, kind):
    """Where a flood of `kind` goes: the group, the device's SSDP port, or the port of the socket that the
    renderer searches from, which takes datagrams from anybody too."""
    if kind != "search port":
        return ssdp_destination(kind)
    ports = {port for address, port in peers.udp_addresses(target.program.pid) if address == network.DEVICE_IP}
    (port,) = ports - {_SSDP_PORT}
    return (network.DEVICE_IP, port)


def start_renderer_ssdp(rig, source):
    rig.start_platform()
    rig.start_scripted_player()
    program = DAEMONS["upnp-rendererd"].start(rig, "eno0")
    program.wait_for_log("Rend: Adding ethernet interface: eno0")

    def answered(kind="group"):
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as searcher:
            searcher.bind((source, 0))
            searcher.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(source))
            destination = ssdp_destination(kind)
            searcher.sendto(m_search(_RENDERER, 1, destination[0]), destination)
            deadline = time.monotonic() + 2
            while (left := deadline - time.monotonic()) > 0:
                searcher.settimeout(left)
                try:
                    answer = searcher.recv(4096)
                except TimeoutError:
                    return False
                if answer.startswith(b"HTTP/1.1 200") and f"ST: {_RENDERER}".encode() in answer:
                    return True
            return False

    return Target(program, ssdp_destination("unicast"), answered)


def ssdp_flood(kind):
    """The rig's peer floods searches for everything, each asking for the longest wait, to the group, to the
    device or to its search socket, while another address searches both ways; the renderer must then settle
    within a few seconds."""

    def probe(target, growth):
        destination = ssdp_flood_destination(target, kind)
        cpu = peers.cpu_seconds(target.program.pid)
        flood = peers.DatagramFlood([m_search("ssdp:all", _SSDP_LONGEST_MX, destination[0])], destination,
                                    network.PEER_IP, _SSDP_FLOOD_RATE, _SSDP_FLOOD_SECONDS)
        time.sleep(1)  # under way
        answered = {kind: sum(target.answered(kind) for _ in range(_SSDP_TRIES)) for kind in ("group", "unicast")}
        flood.stop()
        cores = (peers.cpu_seconds(target.program.pid) - cpu) / flood.seconds
        cpu = peers.cpu_seconds(target.program.pid)
        time.sleep(_SSDP_AFTER)
        cores_after = (peers.cpu_seconds(target.program.pid) - cpu) / _SSDP_AFTER
        return {
            "searches a second": round(flood.sent / flood.seconds),
            "cores": round(cores, 2),
            "well below a core": cores < FLOOD_CORES,
            **{f"{kind} searches answered": f"{count} of {_SSDP_TRIES}" for kind, count in answered.items()},
            "all answered": min(answered.values()) >= _SSDP_TRIES - 1,
            "answers to the flooder a second": round(flood.answers / flood.seconds, 1),
            "cores after the flood": round(cores_after, 2),
            "settled after the flood": cores_after < FLOOD_CORES,
            "answered after": peers.first_answer(target.answered, PROMPT),
            **refusals_logged(target.program, "too many searches from", flood.seconds + _SSDP_AFTER),
        }

    return probe


# The renderer's, for each HTTP request.
_HTTP_HEADER_DEADLINE = 10


TARGETS = {
    "upnp-rendererd": start_renderer,
    "upnp-rendererd ssdp": start_renderer_ssdp,
}

ROWS = [
    Row("upnp-rendererd", "a body of 100 MiB", renderer_long_body),
    Row("upnp-rendererd", "2000 subscribers that never read", renderer_subscribers_never_read),
    Row("upnp-rendererd", "2000 subscribers that never read, playing", renderer_subscribers_never_read_while_playing),
    Row("upnp-rendererd", "20000 subscribers on a closed port", renderer_subscribers_closed),
    Row("upnp-rendererd", "2000 trickling", crowd(b"POST / HTTP/1.1\r\n", _HTTP_HEADER_DEADLINE + PROMPT, 25)),
    Row("upnp-rendererd", "2000 silent", crowd(None, _HTTP_HEADER_DEADLINE + PROMPT, 25)),
    Row("upnp-rendererd ssdp", "group searches flooded", ssdp_flood("group")),
    Row("upnp-rendererd ssdp", "unicast searches flooded", ssdp_flood("unicast")),
    Row("upnp-rendererd ssdp", "searches flooded to its search port", ssdp_flood("search port")),
]
