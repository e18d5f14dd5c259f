"""upnp-rendererd's memory while the largest track that SetAVTransportURI takes is evented to subscribers that never
answer."""

import socket
from html import escape

import pytest

from hostile.http_request import EventServer
from hostile.peers import MIB, TOUCHED_FACTOR, Growth
from rig import audio, network
from rig.waiting import wait_for
from sources.control_point import ControlPoint, TrackServer
from sources.test_renderer_event_deliveries import AV_TRANSPORT, Events
from sources.test_renderer_event_intake import SOAP_BOUND, Subscriber, post_raw, soap_set_uri

_GROWTH_BOUND = 16 * MIB * TOUCHED_FACTOR
_HOSTS = [f"10.77.0.{host}" for host in range(40, 48)]


class Silent(EventServer):
    """An event server that reads each event whole and never answers it."""

    def _serve(self, link):
        try:
            while link.recv(1 << 20):
                pass
        except OSError:
            pass

    def connected(self):
        return bool(self._links)

    def close(self):
        self._listener.close()
        for link in self._links:
            # Its reader is still in recv, which would otherwise keep the connection open.
            try:
                link.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            link.close()


def quoted_didl_lite(uri, title="Track quoted"):
    """DIDL-Lite whose description is quotes, which each escaping makes six times larger, as large as the action's
    bound takes when written in it with only its markup escaped."""

    def body(quotes):
        description = '"' * quotes
        didl = (
            '<DIDL-Lite xmlns="urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/"'
            ' xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:upnp="urn:schemas-upnp-org:metadata-1-0/upnp/">'
            '<item id="1" parentID="0" restricted="1">'
            f"<dc:title>{title}</dc:title><upnp:class>object.item.audioItem</upnp:class>"
            f"<dc:description>{description}</dc:description></item></DIDL-Lite>"
        )
        return soap_set_uri(uri, escape(didl, quote=False))

    return body(SOAP_BOUND - len(body(0)))


def _subscribed(events, count):
    subscribers = [Silent(_HOSTS[index % len(_HOSTS)]) for index in range(count)]
    for index, subscriber in enumerate(subscribers):
        status, _ = events.subscribe(subscriber.url, AV_TRANSPORT, _HOSTS[index % len(_HOSTS)])
        assert status == 200
    wait_for(lambda: all(s.connected() for s in subscribers), "the first events", timeout=30)
    return subscribers


def _peak_of_the_largest_track(renderer, control_point, prompt, uri, title):
    growth = Growth(renderer.process.pid)
    body = quoted_didl_lite(uri, title)
    assert len(body) == SOAP_BOUND
    assert post_raw(control_point, body) == 200
    # A silent subscriber still waits for its first event to be answered: the track waits, folded in. Once a prompt
    # one has heard it, the action, its event and the intake's copies have all been made.
    assert prompt.heard(lambda state: state.get("AVTransportURI") == uri, seconds=60), "no event told the track"
    return growth()


@pytest.fixture
def stage(tmp_path, renderer):
    for host in _HOSTS:
        network.add_peer_address(host)
    control_point = ControlPoint()
    track = TrackServer(audio.write_wav(tmp_path / "a.wav", audio.counter(44100)))
    return control_point, Subscriber(control_point, AV_TRANSPORT), Events(control_point), track


@pytest.mark.deadline(240)
@pytest.mark.xfail(
    strict=True,
    reason="the action alone, with no subscriber, costs some 20 MiB at its peak in rygel's change log and GUPnP's "
    "property set, each a copy of the metadata escaped again",
)
@pytest.mark.parametrize("count", [1, 16])
def test_the_largest_track_evented_to_subscribers_that_never_answer_stays_within_bounds(renderer, stage, count):
    control_point, prompt, events, track = stage
    subscribers = _subscribed(events, count)
    peak = _peak_of_the_largest_track(renderer, control_point, prompt, track.uri, "Track quoted")
    for subscriber in subscribers:
        subscriber.close()
    print(f"{count} subscribers: grew by {peak / MIB:.1f} MiB")
    assert peak < _GROWTH_BOUND, f"grew by {peak / MIB:.1f} MiB"


@pytest.mark.deadline(300)
@pytest.mark.parametrize("count", [1, 16])
def test_subscribers_of_the_largest_track_cost_little_beside_the_action_and_give_it_back(renderer, stage, count):
    control_point, prompt, events, track = stage
    # The first such action leaves the track's metadata held where the next ones only replace it.
    _peak_of_the_largest_track(renderer, control_point, prompt, track.uri, "Track quoted")
    alone = _peak_of_the_largest_track(renderer, control_point, prompt, track.uri + "?1", "Track quotes")
    settled = Growth(renderer.process.pid)
    subscribers = _subscribed(events, count)
    # Only because the daemon gives large blocks back to the system do the subscribers' copies show at the peak: in
    # a heap that kept what the actions before freed, they would fit unseen, and only the return below would fail.
    # Copied whole on their way, they peak at some 26 MiB here; read in place, 15 MiB.
    peak = _peak_of_the_largest_track(renderer, control_point, prompt, track.uri + "?2", "Track quotas")
    print(f"alone: grew by {alone / MIB:.1f} MiB; with {count} subscribers: {peak / MIB:.1f} MiB")
    assert peak - alone < 4 * MIB * TOUCHED_FACTOR, f"{alone / MIB:.1f} MiB alone, {peak / MIB:.1f} MiB with them"
    for subscriber in subscribers:
        subscriber.close()
    # Their events go unanswered, and after UPnP's 30 s they are given up with all that waited for them.
    wait_for(lambda: settled.now() < 2 * MIB * TOUCHED_FACTOR, "the memory of the subscribers' events", timeout=60)
