"""upnp-rendererd's rows: its HTTP server (description, control, events) and its SSDP."""

import html
import random
import re
import socket
import tempfile
import threading
import time
import urllib.parse
from dataclasses import dataclass
from pathlib import Path

import gi
import numpy as np

from hostile import peers
from hostile.http_request import read_request
from hostile.peers import MIB
from hostile.rows import MACHINE_CEILING, CROWD, PROMPT, Target, Row, FLOOD_CORES, refusals_logged, crowd
from rig import audio, network
from rig.daemons import DAEMONS
from rig.waiting import wait_for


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


# Control points that take their events slowly, or not at all, while another one moves the volume. UPnP gives
# each this long to answer an event.
_EVENT_ANSWER_BOUND = 30
_SUBSCRIBER_HOST = "10.77.0.21"
_VOLUME = re.compile(r'<Volume (?=[^>]*channel="Master")[^>]*val="(\d+)"')


class EventServer:
    """A control point's event server on _SUBSCRIBER_HOST that answers each event `delay` s after its request has
    come, with `status`, or never (a delay of None). It notes the SEQ of each event that it answers and the
    volume that the event carries."""

    def __init__(self, delay, status=200):
        self._delay, self._status = delay, status
        self._listener = socket.create_server((_SUBSCRIBER_HOST, 0), backlog=64)
        self._listener.settimeout(0.2)
        self.url = f"http://{_SUBSCRIBER_HOST}:{self._listener.getsockname()[1]}/event"
        self.events = []  # (SEQ, volume or None)
        self._links, self._stop = [], threading.Event()
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while not self._stop.is_set():
            try:
                link, _ = self._listener.accept()
            except TimeoutError:
                continue
            self._links.append(link)
            threading.Thread(target=self._answer, args=(link,), daemon=True).start()

    def _answer(self, link):
        link.settimeout(3 * _EVENT_ANSWER_BOUND)
        try:
            head, body = read_request(link)
            if self._delay is None or self._stop.wait(self._delay):
                return
            sequence = int(re.search(rb"(?i)\r\nseq: *(\d+)", head)[1])
            # The property holds LastChange as escaped text, which holds the volume.
            volumes = _VOLUME.findall(html.unescape(html.unescape(body.decode(errors="replace"))))
            self.events.append((sequence, int(volumes[-1]) if volumes else None))
            link.sendall(f"HTTP/1.1 {self._status} X\r\nContent-Length: 0\r\nConnection: close\r\n\r\n".encode())
        except (OSError, TypeError):
            pass

    def volumes(self):
        return [volume for _, volume in self.events if volume is not None]

    def close(self):
        self._stop.set()
        self._listener.close()
        for link in self._links:
            link.close()


def event_subscription(target, callback=None, sid=None):
    """A new subscription to the volume's events at `callback`, or the renewal of `sid`, from the subscriber's
    host; the answer's status and SID."""
    renderer = target.renderer
    headers = [f"SID: {sid}"] if sid else [f"CALLBACK: <{callback}>", "NT: upnp:event"]
    request = renderer.request("SUBSCRIBE", renderer.events["RenderingControl"], [*headers, "TIMEOUT: Second-1800"])
    answer = peers.exchange(target.address, request, _SUBSCRIBER_HOST, 5)
    status, given = re.match(rb"HTTP/1\.1 (\d{3}) ", answer), re.search(rb"(?i)\r\nsid: *(\S+)", answer)
    return int(status[1]) if status else None, given[1].decode() if given else None


def set_volume(target, volume):
    request = target.renderer.action("RenderingControl", "SetVolume", Channel="Master", DesiredVolume=volume)
    return answer_status(target.address, request, target.renderer.source) == 200


def within(seconds, condition):
    deadline = time.monotonic() + seconds
    while not condition() and time.monotonic() < deadline:
        time.sleep(0.1)
    return condition()


def dropped_subscribers(program):
    return sum("Dropped the event subscriber" in line for line in program.log.splitlines())


def slow_subscriber(delay, interval, seconds=20):
    """A subscriber that answers each event in `delay` s while another address moves the volume every `interval`
    s for `seconds`. It must be kept, get its events in order without a gap, and at the end the last volume,
    within two answers (the one on its way, then what waited behind it); its renewal is then granted."""

    def probe(target, growth):
        peers.add_peer_address(_SUBSCRIBER_HOST)
        server = EventServer(delay)
        subscribed, sid = event_subscription(target, server.url)
        started, changes = time.monotonic(), 0
        while time.monotonic() - started < seconds:
            set_volume(target, 10 + changes % 50)
            changes += 1
            time.sleep(max(0.0, started + changes * interval - time.monotonic()))
        last = 77
        set_volume(target, last)
        reached = within(2 * delay + PROMPT, lambda: server.volumes()[-1:] == [last])
        renewal, _ = event_subscription(target, sid=sid)
        server.close()
        sequence = [number for number, _ in server.events]
        return {
            "subscribed": subscribed,
            "volume changes": changes + 1,
            "events": len(sequence),
            "in order without a gap": sequence == list(range(len(sequence))),
            "last volume reached it": reached,
            "renewal": renewal,
            "renewal granted": renewal == 200,
            "dropped": dropped_subscribers(target.program),
            "kept": dropped_subscribers(target.program) == 0,
            "answered after": peers.first_answer(target.answered, PROMPT),
        }

    return probe


def closed_port():
    with socket.create_server((_SUBSCRIBER_HOST, 0)) as closed:
        return f"http://{_SUBSCRIBER_HOST}:{closed.getsockname()[1]}/event"


def subscriber_with_a_bad_callback_first(first_callback):
    """A subscriber that names two callbacks, of which the first (`first_callback()`) cannot be told: it is told at
    the second, and kept, as UPnP has the publisher try each in turn."""

    def probe(target, growth):
        peers.add_peer_address(_SUBSCRIBER_HOST)
        server = EventServer(0)
        subscribed, _ = event_subscription(target, f"{first_callback()}><{server.url}")
        volumes = [20, 40, 60]
        for volume in volumes:
            set_volume(target, volume)
            time.sleep(0.5)
        reached = within(PROMPT, lambda: server.volumes()[-1:] == volumes[-1:])
        server.close()
        return {
            "subscribed": subscribed,
            "events at the second callback": len(server.events),
            "last volume reached it": reached,
            "kept": dropped_subscribers(target.program) == 0,
            "answered after": peers.first_answer(target.answered, PROMPT),
        }

    return probe


def dropped_subscriber(delay, status):
    """A subscriber that never answers its events (a delay of None), or answers them with `status`: it must be
    dropped within UPnP's bound, its renewal then refused 412, and a new subscription from its host served."""

    def probe(target, growth):
        peers.add_peer_address(_SUBSCRIBER_HOST)
        server = EventServer(delay, status)
        subscribed, sid = event_subscription(target, server.url)
        started = time.monotonic()
        dropped = within(_EVENT_ANSWER_BOUND + PROMPT, lambda: dropped_subscribers(target.program) > 0)
        dropped_after = round(time.monotonic() - started, 1)
        server.close()
        renewal, _ = event_subscription(target, sid=sid)
        answering = EventServer(0)
        again, _ = event_subscription(target, answering.url)
        set_volume(target, 33)
        reached = within(PROMPT, lambda: 33 in answering.volumes())
        answering.close()
        return {
            "subscribed": subscribed,
            "dropped after s": dropped_after if dropped else None,
            "dropped": dropped,
            "renewal": renewal,
            "renewal refused 412": renewal == 412,
            "new subscription": again,
            "new subscriber told the volume": reached,
            "answered after": peers.first_answer(target.answered, PROMPT),
        }

    return probe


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


def ssdp_answer(source, kind, found_otherwise=lambda: False):
    """The renderer's answer to one search for it from `source`, to the group or to the device, or None; it stops
    waiting once `found_otherwise()`."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as searcher:
        searcher.bind((source, 0))
        searcher.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(source))
        destination = ssdp_destination(kind)
        searcher.sendto(m_search(_RENDERER, 1, destination[0]), destination)
        deadline = time.monotonic() + 2
        while (left := deadline - time.monotonic()) > 0 and not found_otherwise():
            searcher.settimeout(min(left, 0.05))
            try:
                answer = searcher.recv(4096)
            except TimeoutError:
                continue
            if answer.startswith(b"HTTP/1.1 200") and f"ST: {_RENDERER}".encode() in answer:
                return answer
        return None


def fetched_description(source, answer):
    """Whether `source` got the description that a search's answer locates, as a control point fetches it."""
    location = re.search(rb"^LOCATION: *(\S+)", answer, re.M | re.I)
    if not location:
        return False
    url = urllib.parse.urlsplit(location[1].decode())
    request = f"GET {url.path} HTTP/1.1\r\nHost: {url.netloc}\r\nConnection: close\r\n\r\n".encode()
    return peers.exchange((url.hostname, url.port), request, source).startswith(b"HTTP/1.1 200")


class _Listening:
    """Reads `socket` on a thread of its own until closed, handing each datagram or frame to `_take`."""

    def _listen_on(self, socket_):
        self._socket = socket_
        self._socket.settimeout(0.2)
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._listen, daemon=True)
        self._thread.start()

    def _listen(self):
        while not self._stop.is_set():
            try:
                data, sender = self._socket.recvfrom(65536)
            except TimeoutError:
                continue
            self._take(data, sender)

    def close(self):
        self._stop.set()
        self._thread.join()
        self._socket.close()


class GroupListener(_Listening):
    """Listens on the SSDP group from the peers' side, joined on `source`, and notes each ssdp:alive announcement
    of the device's, and when it came."""

    def __init__(self, source):
        listener = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(("", _SSDP_PORT))
        group = socket.inet_aton(_SSDP_GROUP) + socket.inet_aton(source)
        listener.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, group)
        self.heard = []  # (monotonic time, USN, announcement)
        self._started = time.monotonic()
        self._listen_on(listener)

    def _take(self, datagram, sender):
        usn = re.search(rb"^USN: *(\S+)", datagram, re.M | re.I)
        if sender[0] == network.DEVICE_IP and datagram.startswith(b"NOTIFY ") and b"ssdp:alive" in datagram and usn:
            self.heard.append((time.monotonic(), usn[1].decode(), datagram))

    def since(self, started, usn=None):
        return [(when, heard_usn, text) for when, heard_usn, text in list(self.heard)
                if when >= started and (usn is None or heard_usn == usn)]

    def renderer_announced_since(self, started):
        return any(f"NT: {_RENDERER}".encode() in text for _, _, text in self.since(started))

    def wait_until_quiet(self, heard_first=False):
        """Until GSSDP's own announcements as the renderer starts are over; with `heard_first` they must have
        been heard, as they are by a listener that started before the renderer."""
        def quiet():
            since = time.monotonic() - _ANNOUNCING_AT_START
            return (self.heard or not heard_first) and since >= self._started and not self.since(since)

        wait_for(quiet, "the renderer's first announcements to end")

    def closest_repeat(self, started):
        """The shortest time between two announcements of one resource since `started`, or None."""
        times = {}
        for when, usn, _ in self.since(started):
            times.setdefault(usn, []).append(when)
        gaps = [b - a for heard in times.values() for a, b in zip(heard, heard[1:])]
        return round(min(gaps), 2) if gaps else None


# One resource's announcements, each sent at least a second after the last, may come this much closer.
_ANNOUNCED_JITTER = 0.1


def start_renderer_ssdp(rig, source, control_point="searches", wireless=False):
    """The renderer with no player behind it. Its well-behaved control point only searches; or ("links") also
    fetches the description once it has found the renderer, as every control point does before it uses a device;
    or ("new") never fetches it, and so stays new to the renderer, but listens on the group, as every control point
    does, and finds the renderer by its answer or by its announcement, whichever comes first. With `wireless` the
    renderer serves a second cable as its wireless interface too."""
    rig.start_platform()
    rig.start_scripted_player()
    if wireless:
        rig.add_wireless_link()
    listener = GroupListener(source) if control_point == "new" else None  # before the renderer's first
    program = DAEMONS["upnp-rendererd"].start(rig, "eno0", *(("--wireless", network.WIRELESS) if wireless else ()))
    program.wait_for_log("Rend: Adding ethernet interface: eno0")
    if wireless:
        program.wait_for_log(f"Rend: Adding wireless interface: {network.WIRELESS}")
    linked = []

    def answered(kind="group"):
        searched = time.monotonic()
        announced = (lambda: listener.renderer_announced_since(searched)) if listener else (lambda: False)
        answer = ssdp_answer(source, kind, announced)
        if not answer:
            return announced()
        if answer and control_point == "links" and not linked:
            linked.append(fetched_description(source, answer))
        return answer is not None and (linked[0] if control_point == "links" else True)

    return Target(program, ssdp_destination("unicast"), answered, listener=listener)


def ssdp_flood(kind):
    """The rig's peer floods searches for everything, each asking for the longest wait, to the group, to the
    device or to its search socket, while another address searches both ways; the renderer must then settle
    within a few seconds."""

    def probe(target, growth):
        destination = ssdp_flood_destination(target, kind)
        listener = GroupListener(network.PEER_IP)
        listener.wait_until_quiet()
        cpu, started = peers.cpu_seconds(target.program.pid), time.monotonic()
        flood = peers.DatagramFlood([m_search("ssdp:all", _SSDP_LONGEST_MX, destination[0])], destination,
                                    network.PEER_IP, _SSDP_FLOOD_RATE, _SSDP_FLOOD_SECONDS)
        time.sleep(1)  # under way
        answered = {kind: sum(target.answered(kind) for _ in range(_SSDP_TRIES)) for kind in ("group", "unicast")}
        flood.stop()
        cores = (peers.cpu_seconds(target.program.pid) - cpu) / flood.seconds
        closest = listener.closest_repeat(started)
        announcements = len(listener.since(started))
        listener.close()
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
            "announcements": announcements,
            "closest repeat of one resource s": closest,
            "each resource announced at most once a second": closest is None or closest >= 1 - _ANNOUNCED_JITTER,
            "cores after the flood": round(cores_after, 2),
            "settled after the flood": cores_after < FLOOD_CORES,
            "answered after": peers.first_answer(target.answered, PROMPT),
            **refusals_logged(target.program, "too many searches from", flood.seconds + _SSDP_AFTER),
            "searches refused": (refused := searches_refused(target.program)),
            # A group's datagram reaches every socket bound to the group's port, the loopback context's too.
            "each search sieved once": refused <= flood.sent,
        }

    return probe


def searches_refused(program):
    """How many searches the renderer has said that it refused: each line of refusal stands for itself and for
    those that it counts since the line before."""
    counts = re.findall(r"too many searches from \S+, not answered \((\d+) more refused", program.log)
    return sum(1 + int(count) for count in counts)


def searched_through(flood, seconds, sent_a_second, needed):
    """A probe: `flood(target)` starts a flood that lasts `seconds`, and `sent_a_second(flood)` ends it and says
    how many datagrams it sent a second. Once it is under way the well-behaved control point searches to the group
    and to the device in turn, _SSDP_TRIES of each, all within the flood; at least `needed` of each must be
    answered, and the renderer stay well below a core meanwhile. A control point that listens on the group first
    searches as often without a flood, when the renderer must announce nothing, as nothing is refused; during the
    flood it must announce each resource at most once a second."""

    def probe(target, _growth):
        listener = target.listener
        idle = listener and idle_announcements(target)
        flood_started = time.monotonic()
        running = flood(target)
        time.sleep(1)  # under way
        cpu, started = peers.cpu_seconds(target.program.pid), time.monotonic()
        answered = {"group": 0, "unicast": 0}
        for _ in range(_SSDP_TRIES):
            for kind in answered:
                answered[kind] += target.answered(kind)
        under_flood = time.monotonic() < started - 1 + seconds
        cores = (peers.cpu_seconds(target.program.pid) - cpu) / (time.monotonic() - started)
        announced = {}
        if listener:
            closest = listener.closest_repeat(flood_started)
            gssdp_own = {usn: text for when, usn, text in listener.since(0) if when < flood_started}
            flood_ones = {usn: text for _, usn, text in listener.since(flood_started)}
            announced = {
                "worded as GSSDP's own": bool(flood_ones) and all(gssdp_own.get(usn) == text
                                                                 for usn, text in flood_ones.items()),
                "announcements while idle": idle,
                "none while idle": idle == 0,
                "announcements in the flood": len(listener.since(flood_started)),
                "closest repeat of one resource s": closest,
                "each resource announced at most once a second": closest is None or closest >= 1 - _ANNOUNCED_JITTER,
            }
        return {
            **announced,
            "datagrams a second": sent_a_second(running),
            "cores": round(cores, 2),
            "well below a core": cores < FLOOD_CORES,
            **{f"{kind} searches answered": f"{count} of {_SSDP_TRIES}" for kind, count in answered.items()},
            f"at least {needed} of each answered": min(answered.values()) >= needed,
            "every search within the flood": under_flood,
            "answered after": peers.first_answer(target.answered, PROMPT),
        }

    return probe


# GSSDP's own announcements of the renderer as it starts are over within this.
_ANNOUNCING_AT_START = 3


def idle_announcements(target):
    """How many announcements the renderer makes while the control point searches without a flood, once GSSDP's
    own at the start are over."""
    listener = target.listener
    listener.wait_until_quiet(heard_first=True)
    started = time.monotonic()
    for _ in range(_SSDP_TRIES):
        for kind in ("group", "unicast"):
            target.answered(kind)
    return len(listener.since(started))


def forged_searches(rate):
    """Searches for everything, each asking for the longest wait, at `rate` a second to the group and to the
    device in turn, each from a new forged address; the control point, new to the renderer or one that has fetched
    its description, must still find it nearly every time."""
    searches = [m_search("ssdp:all", _SSDP_LONGEST_MX, _SSDP_GROUP)]
    destinations = [ssdp_destination("group"), ssdp_destination("unicast")]

    def stopped(flood):
        flood.stop()
        return rate  # as asked; the forging process counts only what it sent by the end

    flood = lambda _target: peers.ForgedFlood(destinations, searches, rate, _SSDP_FLOOD_SECONDS)  # noqa: E731
    return searched_through(flood, _SSDP_FLOOD_SECONDS, stopped, _SSDP_TRIES - 1)


# What a GUPnP control point may take to find a device, here under a flood.
_GUPNP_FINDS = 5
_GUPNP_CONTROL_POINTS = 10


def gupnp_finds(source, seconds):
    """Seconds until GUPnP's own control point, on `source`, has the renderer's description, or None."""
    gi.require_version("GUPnP", "1.6")
    from gi.repository import GLib, GUPnP

    context = GUPnP.Context(host_ip=source)
    context.init(None)
    browser = GUPnP.ControlPoint.new(context, _RENDERER)
    found = []
    browser.connect("device-proxy-available", lambda _browser, proxy: found.append(proxy))
    started = time.monotonic()
    browser.set_active(True)
    main = GLib.MainContext.default()
    while not found and time.monotonic() - started < seconds:
        main.iteration(False) or time.sleep(0.01)
    took = time.monotonic() - started
    browser.set_active(False)
    del browser, context
    while main.iteration(False):
        pass
    return round(took, 1) if found else None


def gupnp_finds_through_forged_searches(rate):
    """Searches for everything at `rate` a second from forged addresses, to the group and to the device; meanwhile
    GUPnP's own control point starts on each of ten addresses new to the renderer in turn, and each must find it
    within a few seconds, as it finds it without a flood."""

    def probe(target, _growth):
        searches = [m_search("ssdp:all", _SSDP_LONGEST_MX, _SSDP_GROUP)]
        destinations = [ssdp_destination("group"), ssdp_destination("unicast")]
        sources = [peers.add_peer_address(f"10.77.0.{40 + number}") for number in range(_GUPNP_CONTROL_POINTS)]
        flood = peers.ForgedFlood(destinations, searches, rate, _SSDP_FLOOD_SECONDS * 2)
        time.sleep(1)  # under way
        cpu, started = peers.cpu_seconds(target.program.pid), time.monotonic()
        took = [gupnp_finds(source, _GUPNP_FINDS) for source in sources]
        cores = (peers.cpu_seconds(target.program.pid) - cpu) / (time.monotonic() - started)
        under_flood = time.monotonic() < started - 1 + _SSDP_FLOOD_SECONDS * 2
        flood.stop()
        found = sum(seconds is not None for seconds in took)
        return {
            "searches a second": rate,
            "cores": round(cores, 2),
            "well below a core": cores < FLOOD_CORES,
            "seconds to find it": took,
            f"found within {_GUPNP_FINDS} s": f"{found} of {_GUPNP_CONTROL_POINTS}",
            "nearly all found": found >= _GUPNP_CONTROL_POINTS - 1,
            "every search within the flood": under_flood,
            "answered after": peers.first_answer(target.answered, PROMPT),
        }

    return probe


# Tries of a control point whose address another host forges.
_FORGED_PHONE_TRIES = 4


def gupnp_finds_through_its_own_address_forged(rate):
    """Searches for nothing that the renderer has, at `rate` a second (0: as fast as one process can) to the group and to the device, all forged
    from the address of a phone new to the renderer; meanwhile GUPnP's own control point starts on that address
    _FORGED_PHONE_TRIES times, and each must find the renderer within a few seconds, though the flood makes the
    address unheard and the kernel drops the phone's own searches with the flood's."""

    def probe(target, _growth):
        phone = peers.add_peer_address("10.77.0.60")
        searches = [m_search("urn:example:none", 1, _SSDP_GROUP)]
        destinations = [ssdp_destination("group"), ssdp_destination("unicast")]
        seconds = _FORGED_PHONE_TRIES * (_GUPNP_FINDS + 1) + 2
        flood = peers.ForgedFlood(destinations, searches, rate, seconds, forged_from=f"{phone}/32")
        time.sleep(1)  # under way
        cpu, started = peers.cpu_seconds(target.program.pid), time.monotonic()
        took = [gupnp_finds(phone, _GUPNP_FINDS) for _ in range(_FORGED_PHONE_TRIES)]
        cores = (peers.cpu_seconds(target.program.pid) - cpu) / (time.monotonic() - started)
        under_flood = time.monotonic() < started - 1 + seconds
        sent, seconds = flood.stop(), time.monotonic() - started + 1
        found = sum(took_ is not None for took_ in took)
        return {
            "searches a second": round(sent / seconds),
            "cores": round(cores, 2),
            "well below a core": cores < FLOOD_CORES,
            "seconds to find it": took,
            f"found within {_GUPNP_FINDS} s": f"{found} of {_FORGED_PHONE_TRIES}",
            "all found": found == _FORGED_PHONE_TRIES,
            "every search within the flood": under_flood,
            "answered after": peers.first_answer(target.answered, PROMPT),
        }

    return probe

_NOTIFY = (
    "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nCACHE-CONTROL: max-age=1800\r\n"
    f"LOCATION: http://{network.PEER_IP}:49152/description.xml\r\nNT: upnp:rootdevice\r\nNTS: ssdp:alive\r\n"
    "SERVER: Linux/6.1 UPnP/1.0 Peer/1.0\r\nUSN: uuid:00000000-0000-0000-0000-000000000001::upnp:rootdevice\r\n\r\n"
).encode()
_RESPONSE = (
    "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nEXT:\r\n"
    f"LOCATION: http://{network.PEER_IP}:49152/description.xml\r\nSERVER: Linux/6.1 UPnP/1.0 Peer/1.0\r\n"
    "ST: upnp:rootdevice\r\nUSN: uuid:00000000-0000-0000-0000-000000000001::upnp:rootdevice\r\n\r\n"
).encode()
# What a renderer has no use for.
_OTHER_DATAGRAMS = {
    "announcements": [_NOTIFY],
    "answers": [_RESPONSE],
    "junk": [random.Random(seed).randbytes(size) for seed, size in enumerate((1, 64, 300, 1400))],
}
_LINE_RATE_SECONDS = 30


def other_datagrams_at_line_rate(kind):
    """`kind` of _OTHER_DATAGRAMS, as fast as one process on the rig's peer can send it, to the group, the
    device's SSDP port and its search port in turn; every search of the control point must be answered."""

    def flood(target):
        destinations = [ssdp_flood_destination(target, way) for way in ("group", "unicast", "search port")]
        return peers.ProcessFlood(network.PEER_IP, destinations, _OTHER_DATAGRAMS[kind], _LINE_RATE_SECONDS)

    sent_a_second = lambda flood: round(flood.sent() / _LINE_RATE_SECONDS)  # noqa: E731
    return searched_through(flood, _LINE_RATE_SECONDS, sent_a_second, _SSDP_TRIES)


# Searches that GSSDP reads only to drop them unanswered.
_UNPARSABLE_SEARCHES = {
    "searches of HTTP/9.1": [m_search("ssdp:all", 1, _SSDP_GROUP).replace(b"HTTP/1.1", b"HTTP/9.1")],
    "searches with a random tail": [
        b"M-SEARCH " + random.Random(seed).randbytes(size) for seed, size in enumerate((1, 64, 300, 1400))
    ],
}


def unparsable_searches_at_line_rate(kind):
    """`kind` of _UNPARSABLE_SEARCHES, as fast as one process on the rig's peer can send them, to the group, the
    device's SSDP port and its search port in turn: every search of the control point must be answered, the
    renderer stay well below a core, and the refusals, charged to the flooder, take a line a second at most."""

    def flood(target):
        destinations = [ssdp_flood_destination(target, way) for way in ("group", "unicast", "search port")]
        return peers.ProcessFlood(network.PEER_IP, destinations, _UNPARSABLE_SEARCHES[kind], _LINE_RATE_SECONDS)

    sent_a_second = lambda flood: round(flood.sent() / _LINE_RATE_SECONDS)  # noqa: E731
    searched = searched_through(flood, _LINE_RATE_SECONDS, sent_a_second, _SSDP_TRIES)

    def probe(target, growth):
        figures = searched(target, growth)
        refusals = [line for line in target.program.log.splitlines() if "not answered (" in line]
        return {
            **figures,
            "each refusal names the flooder": all(f" from {network.PEER_IP} " in line for line in refusals),
            **refusals_logged(target.program, "not answered (", _LINE_RATE_SECONDS),
        }

    return probe


def announcements_a_second(rate):
    """`rate` announcements a second from the rig's peer to the group; every search must be answered."""

    def flood(_target):
        return peers.DatagramFlood([_NOTIFY], ssdp_destination("group"), network.PEER_IP, rate, _SSDP_FLOOD_SECONDS)

    def stopped(flood):
        flood.stop()
        return round(flood.sent / flood.seconds)

    return searched_through(flood, _SSDP_FLOOD_SECONDS, stopped, _SSDP_TRIES)


class CableListener(_Listening):
    """Notes where each ssdp:alive announcement that crosses one of the peers' interfaces locates its device."""

    def __init__(self, interface):
        cable = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(_EVERY_PROTOCOL))
        cable.bind((interface, 0))
        self._locations = []
        self._listen_on(cable)

    def _take(self, frame, _sender):
        start = frame.find(b"NOTIFY * HTTP/1.1\r\n")
        location = re.search(rb"^Location: *(\S+)", frame[start:], re.M | re.I) if start >= 0 else None
        if location and b"ssdp:alive" in frame[start:]:
            self._locations.append(urllib.parse.urlsplit(location[1].decode()).hostname)

    def close(self):
        """The address of the device in each announcement heard."""
        super().close()
        return self._locations


_EVERY_PROTOCOL = 0x0003


def announced_on_each_cable_where_it_is(rate):
    """Searches for everything from forged addresses at `rate` a second to the group on the wired side, while the
    control point there searches; every announcement that crosses either cable, GSSDP's own and those that stand
    for refused searches, must locate the renderer at its address on that cable, where a control point can reach
    it, and the wired side must hear some."""

    def probe(target, _growth):
        own = {network.INTERFACE: network.DEVICE_IP, network.WIRELESS: network.DEVICE_WIRELESS_IP}
        cables = {interface: CableListener(interface) for interface in own}
        searches = [m_search("ssdp:all", _SSDP_LONGEST_MX, _SSDP_GROUP)]
        flood = peers.ForgedFlood([ssdp_destination("group")], searches, rate, _SSDP_FLOOD_SECONDS)
        time.sleep(1)  # under way
        answered = sum(target.answered("group") for _ in range(_SSDP_TRIES))
        flood.stop()
        heard = {interface: cable.close() for interface, cable in cables.items()}
        astray = sorted({f"{address} on {interface}" for interface, addresses in heard.items()
                         for address in addresses if address != own[interface]})
        return {
            "announcements on each cable": {interface: len(addresses) for interface, addresses in heard.items()},
            "heard on the wired side": bool(heard[network.INTERFACE]),
            "located elsewhere": astray,
            "each locates it on its own cable": not astray,
            "group searches answered": f"{answered} of {_SSDP_TRIES}",
            "nearly all answered": answered >= _SSDP_TRIES - 1,
            "answered after": peers.first_answer(target.answered, PROMPT),
        }

    return probe


# The renderer's, for each HTTP request.
_HTTP_HEADER_DEADLINE = 10


TARGETS = {
    "upnp-rendererd": start_renderer,
    "upnp-rendererd ssdp": start_renderer_ssdp,
    "upnp-rendererd ssdp, a linked control point": lambda rig, source: start_renderer_ssdp(rig, source, "links"),
    "upnp-rendererd ssdp, a new control point": lambda rig, source: start_renderer_ssdp(rig, source, "new"),
    "upnp-rendererd ssdp, wired and wireless": lambda rig, source: start_renderer_ssdp(rig, source, "new", True),
}

ROWS = [
    Row("upnp-rendererd", "a body of 100 MiB", renderer_long_body),
    Row("upnp-rendererd", "2000 subscribers that never read", renderer_subscribers_never_read),
    Row("upnp-rendererd", "2000 subscribers that never read, playing", renderer_subscribers_never_read_while_playing),
    Row("upnp-rendererd", "20000 subscribers on a closed port", renderer_subscribers_closed),
    Row("upnp-rendererd", "a subscriber answering in 0.3 s, volume every 0.1 s", slow_subscriber(0.3, 0.1)),
    Row("upnp-rendererd", "a subscriber answering in 1 s, volume every 0.5 s", slow_subscriber(1, 0.5)),
    Row("upnp-rendererd", "a subscriber answering in 3 s, volume every 1 s", slow_subscriber(3, 1)),
    Row("upnp-rendererd", "a subscriber answering in 6 s, volume every 1 s", slow_subscriber(6, 1)),
    Row("upnp-rendererd", "a subscriber answering in 12 s, volume every 1 s", slow_subscriber(12, 1)),
    Row(
        "upnp-rendererd",
        "a subscriber whose first callback is closed",
        subscriber_with_a_bad_callback_first(closed_port),
    ),
    Row(
        "upnp-rendererd",
        "a subscriber whose first callback is no address",
        subscriber_with_a_bad_callback_first(lambda: "http://[/event"),
    ),
    Row(
        "upnp-rendererd",
        "a subscriber whose first callback names no host",
        subscriber_with_a_bad_callback_first(lambda: "http:///event"),
    ),
    Row("upnp-rendererd", "a subscriber that never answers, forgotten", dropped_subscriber(None, 200)),
    Row("upnp-rendererd", "a subscriber that fails its events, forgotten", dropped_subscriber(0, 500)),
    Row("upnp-rendererd", "2000 trickling", crowd(b"POST / HTTP/1.1\r\n", _HTTP_HEADER_DEADLINE + PROMPT, 25)),
    Row("upnp-rendererd", "2000 silent", crowd(None, _HTTP_HEADER_DEADLINE + PROMPT, 25)),
    Row("upnp-rendererd ssdp", "group searches flooded", ssdp_flood("group")),
    Row("upnp-rendererd ssdp", "unicast searches flooded", ssdp_flood("unicast")),
    Row("upnp-rendererd ssdp", "searches flooded to its search port", ssdp_flood("search port")),
    *(
        Row(f"upnp-rendererd ssdp, a {kind} control point", f"{rate} searches a second from forged addresses",
            forged_searches(rate))
        for kind in ("linked", "new")
        for rate in (40, 200, 2000)
    ),
    Row("upnp-rendererd ssdp", "GUPnP control points new to it, 2000 searches a second from forged addresses",
        gupnp_finds_through_forged_searches(2000)),
    Row("upnp-rendererd ssdp", "a GUPnP control point, searches forged from its address at line rate",
        gupnp_finds_through_its_own_address_forged(0)),
    *(
        Row("upnp-rendererd ssdp", f"{kind} at line rate", other_datagrams_at_line_rate(kind))
        for kind in _OTHER_DATAGRAMS
    ),
    *(
        Row("upnp-rendererd ssdp", f"{kind} at line rate", unparsable_searches_at_line_rate(kind))
        for kind in _UNPARSABLE_SEARCHES
    ),
    Row("upnp-rendererd ssdp", "20000 announcements a second", announcements_a_second(_SSDP_FLOOD_RATE)),
    Row("upnp-rendererd ssdp, wired and wireless", "200 searches a second from forged addresses, announced",
        announced_on_each_cable_where_it_is(200)),
]
