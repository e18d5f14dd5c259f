"""upnp-rendererd's events as GUPnP's control points hear them: a track's metadata reaches them whole however large
the action that set it, and what other local processes send to the renderer's own event intake changes nothing."""

import http.client
import os
import re
import socket
import threading
import time
import urllib.parse
import xml.etree.ElementTree as ElementTree
from html import escape, unescape

import pytest
from gi.repository import GObject

from hostile import http_request
from rig import audio
from rig.network import PEER_IP
from rig.waiting import wait_for
from sources.control_point import ControlPoint, TrackServer

from gi.repository import GUPnP  # noqa: E402  (its version is chosen by control_point)

AV_TRANSPORT = "urn:schemas-upnp-org:service:AVTransport"
RENDERING_CONTROL = "urn:schemas-upnp-org:service:RenderingControl"
SOAP_BOUND = 256 * 1024  # what the renderer takes of an action's body
EVENT_WAIT = 20  # seconds that a prompt subscriber may wait for an event, on a busy machine


def states(last_change):
    """The `val` of each state variable that a LastChange tells, by name."""
    elements = ElementTree.fromstring(last_change).iter()
    return {element.tag.rpartition("}")[2]: element.get("val") for element in elements}


class Subscriber:
    """A GUPnP service proxy of its own, subscribed to the service's LastChange, which notes each one as it comes."""

    def __init__(self, control_point, service):
        self.proxy = control_point.device.get_service(service)
        self.changes = []
        note = lambda _proxy, _name, value, *_: self.changes.append(value)  # noqa: E731
        self.proxy.add_notify("LastChange", GObject.TYPE_STRING, note)
        # As ControlPoint.watch_transport_state: a first event refused in the subscription's own turn is only noticed
        # at the next, so subscribe again until one has come.
        for _ in range(10):
            self.proxy.set_subscribed(True)
            if self.heard(lambda _: True, seconds=5):
                return
            self.proxy.set_subscribed(False)
        raise TimeoutError("no first event from the renderer")

    def heard(self, accepts, seconds=EVENT_WAIT):
        """Whether a LastChange that `accepts` takes (as a dict of states) comes within `seconds`, handling events the
        while; those before it are passed over for good."""
        deadline = time.monotonic() + seconds
        while True:
            while self.changes:
                if accepts(states(self.changes.pop(0))):
                    return True
            if time.monotonic() > deadline:
                return False
            ControlPoint.handle_events(0.05)


def action(service_proxy, name, **arguments):
    values = {"InstanceID": "0", **arguments}
    call = GUPnP.ServiceProxyAction.new_from_list(name, list(values), list(values.values()))
    service_proxy.call_action(call, None)
    call.get_result_list([], [])  # raises a SOAP fault


def didl_lite(resources, title="Large"):
    """DIDL-Lite as apps send it, with many resources, artists and genres. (rygel's events tell an entity of the
    metadata's text, such as "&amp;", as the character that it stands for, so there is none.)"""
    items = "".join(
        f'<res protocolInfo="http-get:*:audio/x-wav:*" size="{1000 + i}">http://{PEER_IP}:8200/{i}.wav</res>'
        f'<upnp:artist role="Performer">A{i}</upnp:artist><upnp:genre id="{i}">G</upnp:genre>'
        for i in range(resources)
    )
    return (
        '<DIDL-Lite xmlns="urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/" xmlns:dc="http://purl.org/dc/elements/1.1/" '
        'xmlns:upnp="urn:schemas-upnp-org:metadata-1-0/upnp/"><item id="1" parentID="0" restricted="1">'
        f"<dc:title>{title}</dc:title><upnp:class>object.item.audioItem.musicTrack</upnp:class>{items}"
        "</item></DIDL-Lite>"
    )


def sized_didl_lite(size):
    """DIDL-Lite of about `size` bytes."""
    one = len(didl_lite(1))
    return didl_lite(max(1, 1 + (size - one) // (len(didl_lite(2)) - one)))


def soap_set_uri(uri, metadata_xml):
    """The SetAVTransportURI action's body, `metadata_xml` being CurrentURIMetaData's content as written."""
    return (
        '<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" '
        's:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body>'
        f'<u:SetAVTransportURI xmlns:u="{AV_TRANSPORT}:2"><InstanceID>0</InstanceID>'
        f"<CurrentURI>{escape(uri)}</CurrentURI>"
        f"<CurrentURIMetaData>{metadata_xml}</CurrentURIMetaData></u:SetAVTransportURI></s:Body></s:Envelope>"
    ).encode()


def largest_didl_lite(uri):
    """The largest DIDL-Lite of `didl_lite`'s kind whose action, escaped as GUPnP's control point escapes it, fits
    the bound."""
    fits = lambda resources: len(soap_set_uri(uri, escape(didl_lite(resources)))) <= SOAP_BOUND  # noqa: E731
    resources = 1
    while fits(resources * 2):
        resources *= 2
    step = resources // 2
    while step:
        if fits(resources + step):
            resources += step
        step //= 2
    return didl_lite(resources)


def post_raw(control_point, body):
    """POSTs SetAVTransportURI with `body` as it stands, which GUPnP's control point would escape further."""
    proxy = control_point.device.get_service(AV_TRANSPORT)
    url = urllib.parse.urlsplit(proxy.get_control_url())
    connection = http.client.HTTPConnection(url.hostname, url.port, timeout=20)
    headers = {"Content-Type": 'text/xml; charset="utf-8"', "SOAPACTION": f'"{AV_TRANSPORT}:2#SetAVTransportURI"'}
    connection.request("POST", url.path, body, headers)
    answer = connection.getresponse()
    answer.read()
    connection.close()
    return answer.status


@pytest.fixture
def track(tmp_path):
    return TrackServer(audio.write_wav(tmp_path / "tone.wav", audio.tone(440, 2)))


@pytest.mark.deadline(300)
@pytest.mark.parametrize("size", ["69 KB", "167 KB", "the largest that fits", "the largest of quotes"])
def test_a_tracks_metadata_reaches_a_subscriber_whole_up_to_what_the_action_accepts(renderer, track, size):
    control_point = ControlPoint()
    subscriber = Subscriber(control_point, AV_TRANSPORT)
    if size == "the largest of quotes":
        # Each quote, as it stands in the action, becomes ten bytes in each of the event's copies.
        title = '"' * (SOAP_BOUND - len(soap_set_uri(track.uri, escape(didl_lite(0, ""), quote=False))))
        metadata = didl_lite(0, title)
        assert post_raw(control_point, soap_set_uri(track.uri, escape(metadata, quote=False))) == 200
    else:
        metadata = largest_didl_lite(track.uri) if size.startswith("the") else sized_didl_lite(int(size[:-3]) * 1000)
        control_point.call("SetAVTransportURI", CurrentURI=track.uri, CurrentURIMetaData=metadata)
    def told(state):
        return (state.get("AVTransportURI"), state.get("AVTransportURIMetaData")) == (track.uri, metadata)

    assert subscriber.heard(told), f"no event told the track's {len(metadata)} bytes of metadata"
    assert "request body too long" not in renderer.log


def intake_ports(pid):
    """The ports on which the process listens on loopback, by its descriptors and its network's table."""
    inodes = set()
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            inodes.add(re.fullmatch(r"socket:\[(\d+)\]", os.readlink(f"/proc/{pid}/fd/{fd}"))[1])
        except (FileNotFoundError, TypeError):
            pass
    ports = []
    for line in open(f"/proc/{pid}/net/tcp").readlines()[1:]:
        fields = line.split()
        address, port = fields[1].split(":")
        if address == "0100007F" and fields[3] == "0A" and fields[9] in inodes:  # 127.0.0.1, listening
            ports.append(int(port, 16))
    assert ports, "the renderer takes in no events on loopback"
    return ports


class SilentLinks:
    """A local process's 8 links to each of `ports` that send nothing, opened again every 10 s."""

    def __init__(self, rig, ports):
        self._rig, self._ports, self._stop = rig, ports, threading.Event()
        self.opened = 0
        self._thread = threading.Thread(target=self._hold, daemon=True)
        self._thread.start()

    def _hold(self):
        with self._rig.on_device():
            while not self._stop.is_set():
                links = [socket.create_connection(("127.0.0.1", port), 5) for port in self._ports for _ in range(8)]
                self.opened += len(links)
                self._stop.wait(10)
                for link in links:
                    link.close()

    def close(self):
        self._stop.set()
        self._thread.join()


@pytest.mark.deadline(300)
def test_silent_local_links_to_the_event_intake_keep_no_event_from_a_subscriber(rig, renderer):
    control_point = ControlPoint()
    subscriber = Subscriber(control_point, RENDERING_CONTROL)
    links = SilentLinks(rig, intake_ports(renderer.process.pid))
    heard = 0
    try:
        for volume in range(10, 51):
            action(subscriber.proxy, "SetVolume", Channel="Master", DesiredVolume=str(volume))
            heard += subscriber.heard(lambda state: state.get("Volume") == str(volume), seconds=5)
            time.sleep(0.5)  # the events span the links' reopening twice
    finally:
        links.close()
    assert links.opened >= 16
    assert heard == 41, f"the subscriber heard {heard} of 41 volume changes"


class EventServer(http_request.EventServer):
    """A subscriber's own event server on the peers' side: notes each NOTIFY's body, and answers 200."""

    def __init__(self):
        self.events = []
        super().__init__(PEER_IP)

    def _serve(self, link):
        with link:
            link.settimeout(10)
            _, body = http_request.read_request(link)
            self.events.append(body.decode())
            link.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")

    def volumes(self):
        """Each event's Volume, as GENA's text holds LastChange escaped."""
        volume = r'<Volume (?=[^>]*channel="Master")[^>]*val="(\d+)"'
        return [int(value) for event in self.events for value in re.findall(volume, unescape(event))]

    def close(self):
        self._listener.close()


def forged_notify(path, sid, names):
    lines = [f'<e:property><{name}>1</{name}></e:property>' for name in names]
    last_change = escape('<Event xmlns="urn:schemas-upnp-org:metadata-1-0/RCS/"><InstanceID val="0">'
                         '<Volume channel="Master" val="3"/></InstanceID></Event>')
    body = (
        '<?xml version="1.0"?><e:propertyset xmlns:e="urn:schemas-upnp-org:event-1-0">'
        f"<e:property><LastChange>{last_change}</LastChange></e:property>{''.join(lines)}</e:propertyset>"
    ).encode()
    head = (
        f"NOTIFY {path} HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml\r\nNT: upnp:event\r\n"
        f"NTS: upnp:propchange\r\nSID: {sid}\r\nSEQ: 4294967295\r\nContent-Length: {len(body)}\r\n\r\n"
    )
    return head.encode() + body


@pytest.mark.parametrize("path", ["/", "/event", "/" + "0" * 32])
def test_a_forged_event_at_a_guessed_path_changes_nothing_for_its_subscriber(rig, renderer, path):
    control_point = ControlPoint()
    rendering = control_point.device.get_service(RENDERING_CONTROL)
    server = EventServer()
    event_url = urllib.parse.urlsplit(rendering.get_event_subscription_url())
    connection = http.client.HTTPConnection(event_url.hostname, event_url.port, timeout=10)
    connection.request("SUBSCRIBE", event_url.path, headers={"CALLBACK": f"<{server.url}>", "NT": "upnp:event"})
    answer = connection.getresponse()
    sid = answer.getheader("SID")
    assert answer.status == 200 and sid
    try:
        wait_for(lambda: server.events, "the first event")
        with rig.on_device():
            for port in intake_ports(renderer.process.pid):
                with socket.create_connection(("127.0.0.1", port), 5) as link:
                    link.settimeout(5)
                    try:
                        link.sendall(forged_notify(path, sid, [f"Forged{i}" for i in range(2000)]))
                        link.recv(4096)
                    except OSError:
                        pass  # refused as it was sent
        for volume in (20, 21):
            action(rendering, "SetVolume", Channel="Master", DesiredVolume=str(volume))
            deadline = time.monotonic() + EVENT_WAIT
            while volume not in server.volumes() and time.monotonic() < deadline:
                time.sleep(0.05)
        assert server.volumes()[-2:] == [20, 21], f"the subscriber heard the volumes {server.volumes()}"
        assert 3 not in server.volumes()
        assert not any("Forged" in event for event in server.events)
        assert not re.search(r"/[0-9a-f]{32}\b", renderer.log), "the log tells the intake's path"
    finally:
        server.close()
