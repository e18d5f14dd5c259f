"""upnp-rendererd with every place for a subscription held, as a control point new to it meets it: places held by
apps that are gone (their callbacks refuse) go to it, places of live subscribers do not, and it is answered in time
when the callbacks tell nothing."""

import re
import socket
import time
import urllib.parse

import pytest
from gi.repository import GObject

from rig import network
from rig.waiting import wait_for
from sources.control_point import ControlPoint
from sources.test_renderer_event_deliveries import RENDERING_CONTROL, Events, Subscriber, rendering_control

_HOSTS = [f"10.77.0.{host}" for host in range(50, 58)]  # 16 subscriptions each: every place of the renderer
_NEWCOMER = "10.77.0.60"
# The renderer takes a callback that it has reached this lately as live, and does not try it again.
_HEARD_LATELY = 5
_VOLUME = re.compile(r'<Volume (?=[^>]*channel="Master")[^>]*val="(\d+)"')


def closed_url(subscriber):
    """A callback on the subscriber's host whose port nothing listens on."""
    host = urllib.parse.urlsplit(subscriber.url).hostname
    with socket.socket() as unused:
        unused.bind((host, 0))
        return f"http://{host}:{unused.getsockname()[1]}/event"


def fill_every_place(events, first=None):
    """Every place, each host's subscriptions taking their events at its own server; the first host's first
    subscription at the callbacks that `first` gives for that server, if it is given."""
    subscribers, expected = [], []
    for host in _HOSTS:
        network.add_peer_address(host)
        subscriber = Subscriber(host)
        for each in range(16):
            callback = first(subscriber) if first and host == _HOSTS[0] and each == 0 else subscriber.url
            assert events.subscribe(callback, source=host)[0] == 200
        subscribers.append(subscriber)
        elsewhere = first and host == _HOSTS[0] and subscriber.url not in first(subscriber)
        expected.append(15 if elsewhere else 16)
    for subscriber, count in zip(subscribers, expected):
        wait_for(lambda subscriber=subscriber, count=count: len(subscriber.told(_VOLUME)) == count, "the first events")
    return subscribers


class Newcomer:
    """GUPnP's control point, with its callback on an address that the renderer has not met, subscribed to the
    volume's events. Its SUBSCRIBE comes from the peers' own address, which holds no place either."""

    def __init__(self):
        network.add_peer_address(_NEWCOMER)
        self.control_point = ControlPoint(address=_NEWCOMER)
        self.told, self.lost = [], []
        self._service = self.control_point.device.get_service(RENDERING_CONTROL)
        self._service.add_notify("LastChange", GObject.TYPE_STRING, lambda _s, _v, text: self.told.append(text))
        self._service.connect("subscription-lost", lambda *_: self.lost.append("subscription lost"))
        self._service.set_subscribed(True)

    def wait_for(self, condition, seconds):
        deadline = time.monotonic() + seconds
        while not condition() and not self.lost and time.monotonic() < deadline:
            self.control_point.handle_events()
        assert not self.lost, self.lost
        return condition()

    def volumes(self):
        return [volume for text in self.told for volume in _VOLUME.findall(text)]


def test_a_new_control_point_takes_the_place_of_subscribers_whose_callbacks_refuse(renderer):
    control_point = ControlPoint()
    events = Events(control_point)
    subscribers = fill_every_place(events)
    for subscriber in subscribers:
        subscriber.refuse()
    time.sleep(_HEARD_LATELY + 1)  # lets the window pass in which a callback reached is not tried again
    newcomer = Newcomer()
    assert newcomer.wait_for(lambda: newcomer.told, 20), "no first event"
    rendering_control(control_point, "SetVolume", DesiredVolume="41")
    assert newcomer.wait_for(lambda: "41" in newcomer.volumes(), 10), newcomer.told
    assert "its callback refuses connections" in renderer.log
    for subscriber in subscribers:
        subscriber.close()


@pytest.mark.parametrize("first_refusing", [False, True], ids=["one-callback", "first-callback-refusing"])
def test_a_full_renderer_of_live_subscribers_refuses_a_new_one_without_dropping_any(renderer, first_refusing):
    control_point = ControlPoint()
    events = Events(control_point)
    # events.subscribe puts the callback between < and >: this asks for a closed port first, then the server.
    first = (lambda subscriber: f"{closed_url(subscriber)}><{subscriber.url}") if first_refusing else None
    subscribers = fill_every_place(events, first)
    time.sleep(_HEARD_LATELY + 1)  # lets the window pass in which a callback reached is not tried again
    network.add_peer_address(_NEWCOMER)
    late = Subscriber(_NEWCOMER)
    started = time.monotonic()
    assert events.subscribe(late.url, source=_NEWCOMER)[0] == 503
    assert time.monotonic() - started < 10  # far within what a control point waits for its answer
    rendering_control(control_point, "SetVolume", DesiredVolume="42")
    for subscriber in subscribers:
        wait_for(lambda subscriber=subscriber: subscriber.told(_VOLUME).count("42") == 16, "the volume everywhere")
    assert "Dropped the event subscriber" not in renderer.log
    for subscriber in subscribers + [late]:
        subscriber.close()


def stop_accepting(subscriber):
    """Leaves the callback's port listened on by a socket whose queue of connections is full, so that a new
    connection to it is neither taken nor refused."""
    callback = urllib.parse.urlsplit(subscriber.url)
    callback = (callback.hostname, callback.port)
    subscriber.refuse()
    busy = socket.socket()
    busy.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    busy.bind(callback)
    busy.listen(0)
    queued = []
    for _ in range(2):
        link = socket.socket()
        link.setblocking(False)
        link.connect_ex(callback)
        queued.append(link)
    return [busy, *queued]


def test_a_held_subscription_takes_the_place_of_the_first_that_refuses_while_the_rest_tell_nothing(renderer):
    control_point = ControlPoint()
    events = Events(control_point)
    # One subscription of the first host takes its events at a server of its own, whose app is then killed.
    own = []

    def own_server(_):
        own[:] = own or [Subscriber(_HOSTS[0])]
        return own[0].url

    subscribers = fill_every_place(events, own_server)
    gone = own[0]
    wait_for(lambda: gone.told(_VOLUME), "its first event")
    busy = [each for subscriber in subscribers for each in stop_accepting(subscriber)]
    gone.refuse()
    time.sleep(_HEARD_LATELY + 1)  # lets the window pass in which a callback reached is not tried again
    network.add_peer_address(_NEWCOMER)
    late = Subscriber(_NEWCOMER)
    started = time.monotonic()
    assert events.subscribe(late.url, source=_NEWCOMER)[0] == 200
    # Answered at that refusal, while the tries of the silent callbacks are still out, not at the hold's end.
    assert time.monotonic() - started < 2
    for each in busy:
        each.close()
    for subscriber in subscribers:
        subscriber.listen()
    rendering_control(control_point, "SetVolume", DesiredVolume="43")
    wait_for(lambda: "43" in late.told(_VOLUME), "the newcomer's event")
    for subscriber, held in zip(subscribers, [15] + [16] * 7):
        wait_for(lambda subscriber=subscriber, held=held: subscriber.told(_VOLUME).count("43") == held,
                 "the volume at every silent subscriber")
    for subscriber in subscribers + [gone, late]:
        subscriber.close()
