"""upnp-rendererd's events as subscribers meet them: one that fails an event, an app killed without unsubscribing,
and subscribers that answer slowly while large tracks are set."""

import html
import re
import socket
import subprocess
import sys
import threading
import time
import urllib.parse
from pathlib import Path

import gi
import pytest

gi.require_version("GUPnP", "1.6")
from gi.repository import GUPnP

from hostile.http_request import EventServer, read_request
from hostile.peers import MIB, TOUCHED_FACTOR, Growth
from rig import audio, network
from rig.network import PEER_IP
from rig.waiting import wait_for
from sources.control_point import ControlPoint, TrackServer

RENDERING_CONTROL = "urn:schemas-upnp-org:service:RenderingControl"
AV_TRANSPORT = "urn:schemas-upnp-org:service:AVTransport"
_VOLUME = re.compile(r'<Volume (?=[^>]*channel="Master")[^>]*val="(\d+)"')
_MUTE = re.compile(r'<Mute (?=[^>]*channel="Master")[^>]*val="(\d+)"')
_GROWTH_BOUND = 16 * MIB * TOUCHED_FACTOR


class Subscriber(EventServer):
    """A control point's event server at `address` that answers the events in turn with the statuses in
    `statuses` (then 200), each `delay` s after it has come; it keeps what each event told, unescaped."""

    def __init__(self, address=PEER_IP, statuses=(), delay=0):
        self._statuses, self._delay = list(statuses), delay
        self.events = []  # (SEQ, status given, the property set unescaped twice)
        self._lock, self._stop = threading.Lock(), threading.Event()
        super().__init__(address)

    def _serve(self, link):
        try:
            head, body = read_request(link)
            if self._stop.wait(self._delay):
                return
            with self._lock:
                status = self._statuses.pop(0) if self._statuses else 200
                sequence = int(re.search(rb"(?i)\r\nseq: *(\d+)", head)[1])
                self.events.append((sequence, status, html.unescape(html.unescape(body.decode(errors="replace")))))
            link.sendall(f"HTTP/1.1 {status} X\r\nContent-Length: 0\r\nConnection: close\r\n\r\n".encode())
        except OSError:
            pass
        finally:
            link.close()

    def told(self, pattern):
        """The values of `pattern` that the events answered 200 told, in order."""
        with self._lock:
            return [value for _, status, text in self.events if status == 200 for value in pattern.findall(text)]

    def heard(self, text):
        """How many events answered 200 told `text`."""
        with self._lock:
            return sum(status == 200 and text in told for _, status, told in self.events)

    def refuse(self):
        """Stops listening, so that connections to the callback are refused until `listen`."""
        self._listener.shutdown(socket.SHUT_RDWR)  # wakes the accept
        self._listener.close()

    def listen(self):
        self._listener = socket.create_server(self._bound, backlog=64)
        self._start()

    def close(self):
        self._stop.set()
        self._listener.close()
        for link in self._links:
            link.close()


def gena(address, method, path, headers, source=PEER_IP):
    """A GENA request to the renderer from `source`; the answer's status and SID."""
    lines = [f"{method} {path} HTTP/1.1", f"Host: {address[0]}:{address[1]}", *headers, "", ""]
    with socket.create_connection(address, timeout=10, source_address=(source, 0)) as link:
        link.sendall("\r\n".join(lines).encode())
        answer = b""
        while b"\r\n\r\n" not in answer and (data := link.recv(4096)):
            answer += data
    status, sid = re.match(rb"HTTP/1\.1 (\d{3}) ", answer), re.search(rb"(?i)\r\nsid: *(\S+)", answer)
    return int(status[1]) if status else None, sid[1].decode() if sid else None


class Events:
    """The renderer's address and its services' event paths, by the service's kind without its version."""

    def __init__(self, control_point):
        device = control_point.device
        location = urllib.parse.urlsplit(device.get_location())
        self.address = (location.hostname, location.port)
        self.paths = {
            kind: urllib.parse.urlsplit(device.get_service(kind).get_event_subscription_url()).path
            for kind in (RENDERING_CONTROL, AV_TRANSPORT)
        }

    def subscribe(self, callback, kind=RENDERING_CONTROL, source=PEER_IP):
        headers = [f"CALLBACK: <{callback}>", "NT: upnp:event", "TIMEOUT: Second-1800"]
        return gena(self.address, "SUBSCRIBE", self.paths[kind], headers, source)

    def renew(self, sid, kind=RENDERING_CONTROL):
        return gena(self.address, "SUBSCRIBE", self.paths[kind], [f"SID: {sid}", "TIMEOUT: Second-1800"])[0]

    def unsubscribe(self, sid, kind=RENDERING_CONTROL, source=PEER_IP):
        return gena(self.address, "UNSUBSCRIBE", self.paths[kind], [f"SID: {sid}"], source)[0]


def rendering_control(control_point, name, **arguments):
    arguments = {"InstanceID": "0", "Channel": "Master", **arguments}
    action = GUPnP.ServiceProxyAction.new_from_list(name, list(arguments), list(arguments.values()))
    control_point.device.get_service(RENDERING_CONTROL).call_action(action, None)


def test_a_subscriber_that_fails_one_event_hears_every_later_value_and_keeps_its_subscription(renderer):
    control_point = ControlPoint()
    events = Events(control_point)
    subscriber = Subscriber(statuses=[200, 500])  # the first event, then the first volume
    status, sid = events.subscribe(subscriber.url)
    assert status == 200
    wait_for(lambda: len(subscriber.events) == 1, "the first event")
    rendering_control(control_point, "SetVolume", DesiredVolume="20")
    wait_for(lambda: len(subscriber.events) == 2, "the event that the subscriber fails")
    # The next event, for the mute, also tells the volume, which the failed one did, as it is now (rygel's
    # is 0 while muted).
    rendering_control(control_point, "SetMute", DesiredMute="1")
    wait_for(lambda: subscriber.told(_MUTE)[-1:] == ["1"], "the mute")
    assert _VOLUME.findall(subscriber.events[-1][2]), subscriber.events[-1]
    rendering_control(control_point, "SetMute", DesiredMute="0")
    wait_for(lambda: subscriber.told(_MUTE)[-1:] == ["0"], "the mute's end")
    for volume in range(21, 30):
        rendering_control(control_point, "SetVolume", DesiredVolume=str(volume))
        wait_for(lambda: subscriber.told(_VOLUME)[-1] == str(volume), f"the volume {volume}")
    assert events.renew(sid) == 200
    assert "Dropped the event subscriber" not in renderer.log
    subscriber.close()


@pytest.mark.parametrize(
    "failure, advances",
    [(500, True), ("refused", False), (412, False)],
    ids=["answered 500", "connection refused", "412 to the first event"],
)
def test_the_event_after_a_failure_retells_the_state_without_a_further_change(renderer, failure, advances):
    """An event that its subscriber answered takes its place in the sequence; one that never reached it, or
    that came before the subscriber knew its SID, does not."""
    control_point = ControlPoint()
    events = Events(control_point)
    subscriber = Subscriber(statuses=[412] if failure == 412 else [200, failure if failure == 500 else 200])
    assert events.subscribe(subscriber.url)[0] == 200
    if failure == 412:
        failed = 0
    else:
        wait_for(lambda: subscriber.told(_VOLUME), "the first event")
        if failure == "refused":
            subscriber.refuse()
        rendering_control(control_point, "SetVolume", DesiredVolume="37")
        if failure == "refused":
            time.sleep(1.5)  # the event and its first retry find the callback closed
            assert len(subscriber.events) == 1, subscriber.events
            subscriber.listen()
        failed = 1

    def retold():
        return [event for event in subscriber.events if event[1] == 200 and event[0] >= failed]

    wait_for(retold, "the retell")
    sequence, _, text = retold()[0]
    assert sequence == failed + advances, subscriber.events
    if failure != 412:
        assert _VOLUME.findall(text) == ["37"], text
    assert "Dropped the event subscriber" not in renderer.log
    subscriber.close()


def test_a_callback_that_refused_once_and_takes_connections_again_keeps_its_place(renderer):
    events = Events(ControlPoint())
    restarted, others = Subscriber(), Subscriber()
    status, sid = events.subscribe(restarted.url)
    assert status == 200
    wait_for(lambda: restarted.told(_VOLUME), "the first event")
    # The app's event server restarts while another subscription from its address looks at it.
    restarted.refuse()
    assert events.subscribe(others.url)[0] == 200
    time.sleep(1)
    restarted.listen()
    time.sleep(6)
    for _ in range(14):
        assert events.subscribe(others.url)[0] == 200
    # All places of the address are held by subscribers that take their events: none is to be given up.
    assert events.subscribe(others.url)[0] == 503
    assert "Dropped the event subscriber" not in renderer.log
    assert events.renew(sid) == 200
    restarted.close()
    others.close()


# An app as a phone starts it: GUPnP's control point, subscribed to both services; it says whether both took.
_APP = """
import sys, time
sys.path.insert(0, sys.argv[1])
from gi.repository import GObject
from sources.control_point import ControlPoint
control_point, told, lost, services = ControlPoint(), set(), [], []
for kind in ("AVTransport", "RenderingControl"):
    service = control_point.device.get_service("urn:schemas-upnp-org:service:" + kind)
    services.append(service)  # a proxy that is let go of unsubscribes
    service.add_notify("LastChange", GObject.TYPE_STRING, lambda *_, kind=kind: told.add(kind))
    service.connect("subscription-lost", lambda *_: lost.append("subscription lost"))
    # The first event can race the answer and be refused, and come again within seconds; or subscribe again.
    for _ in range(5):
        service.set_subscribed(True)
        deadline = time.monotonic() + 6
        while kind not in told and not lost and time.monotonic() < deadline:
            control_point.handle_events()
        if kind in told or lost:
            break
        service.set_subscribed(False)
print("refused: " + lost[0] if lost else "subscribed" if len(told) == 2 else "no first event", flush=True)
sys.stdin.read()
"""


@pytest.mark.deadline(200)
def test_an_app_killed_and_started_again_without_unsubscribing_still_subscribes(renderer):
    tests = Path(__file__).resolve().parents[1]
    for start in range(1, 10):
        app = subprocess.Popen(
            [sys.executable, "-c", _APP, str(tests)], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True
        )
        try:
            said = app.stdout.readline().strip()
        finally:
            app.kill()
            app.wait()
        assert said == "subscribed", f"start {start}: {said or 'no answer'}"


def didl_lite(title, size):
    padding = "x" * (size - 400)
    return (
        '<DIDL-Lite xmlns="urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/" xmlns:dc="http://purl.org/dc/elements/1.1/"'
        ' xmlns:upnp="urn:schemas-upnp-org:metadata-1-0/upnp/"><item id="1" parentID="0" restricted="1">'
        f"<dc:title>{title}</dc:title><upnp:class>object.item.audioItem</upnp:class>"
        f"<dc:description>{padding}</dc:description></item></DIDL-Lite>"
    )


_SLOW_HOSTS = [f"10.77.0.{host}" for host in range(40, 48)]  # 16 subscriptions each, the most from one address


@pytest.mark.deadline(300)
def test_what_waits_for_slow_subscribers_stays_within_bounds_and_goes_with_them(tmp_path, renderer):
    control_point = ControlPoint()
    events = Events(control_point)
    track = TrackServer(audio.write_wav(tmp_path / "a.wav", audio.counter(44100)))
    control_point.call("SetAVTransportURI", CurrentURI=track.uri, CurrentURIMetaData=didl_lite("Track 0", 55_000))
    for host in _SLOW_HOSTS:
        network.add_peer_address(host)
    subscribers = [Subscriber(host, delay=25) for host in _SLOW_HOSTS]
    sids = []
    for host, subscriber in zip(_SLOW_HOSTS, subscribers):
        for _ in range(16):
            status, sid = events.subscribe(subscriber.url, AV_TRANSPORT, host)
            assert status == 200
            sids.append((host, sid))
    growth = Growth(renderer.process.pid)
    last = 0
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        last += 1
        control_point.call(
            "SetAVTransportURI", CurrentURI=f"{track.uri}?{last}", CurrentURIMetaData=didl_lite(f"Track {last}", 55_000)
        )
        time.sleep(2)
    # Each slow subscriber hears of the last track once those before have been answered.
    wait_for(
        lambda: all(s.heard(f"<dc:title>Track {last}</dc:title>") == 16 for s in subscribers), "the last track", timeout=90
    )
    peak = growth()
    for host, sid in sids:
        assert events.unsubscribe(sid, AV_TRANSPORT, host) == 200
    for subscriber in subscribers:
        subscriber.close()
    assert peak < _GROWTH_BOUND, f"grew by {peak / MIB:.1f} MiB"
    wait_for(lambda: growth.now() < 4 * MIB, "the memory to come back", timeout=30)
