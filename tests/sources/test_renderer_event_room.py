"""An event that waits for room among the events on their way to subscribers, in upnp-rendererd."""

from html import escape

from rig import audio, network
from rig.waiting import wait_for
from sources.control_point import ControlPoint, TrackServer
from sources.test_renderer_event_deliveries import AV_TRANSPORT, Events
from sources.test_renderer_event_intake import Subscriber, didl_lite, post_raw, soap_set_uri
from sources.test_renderer_event_memory import Silent, quoted_didl_lite

_SLOW_HOST = "10.77.0.40"


def test_a_subscriber_whose_event_waited_for_room_hears_the_latest_value_once_room_comes(tmp_path, renderer):
    control_point = ControlPoint()
    events = Events(control_point)
    track = TrackServer(audio.write_wav(tmp_path / "a.wav", audio.counter(44100)))
    prompt = Subscriber(control_point, AV_TRANSPORT)
    # A subscriber that never answers holds its first event, the whole state with a track of some 5 MB of
    # metadata, on its way.
    assert post_raw(control_point, quoted_didl_lite(track.uri, "One")) == 200
    assert prompt.heard(lambda state: state.get("AVTransportURI") == track.uri)
    network.add_peer_address(_SLOW_HOST)
    slow = Silent(_SLOW_HOST)
    assert events.subscribe(slow.url, AV_TRANSPORT, _SLOW_HOST)[0] == 200
    wait_for(slow.connected, "the slow subscriber's first event", timeout=30)
    # The prompt one's event of another such track finds no room beside it, and waits; meanwhile a small track
    # comes, the latest.
    large, latest = track.uri + "?large", track.uri + "?latest"
    assert post_raw(control_point, quoted_didl_lite(large, "Two")) == 200
    assert not prompt.heard(lambda state: "AVTransportURI" in state, seconds=3)
    assert post_raw(control_point, soap_set_uri(latest, escape(didl_lite(1, "Three")))) == 200
    assert not prompt.heard(lambda state: "AVTransportURI" in state, seconds=3)
    heard = []
    slow.close()
    assert prompt.heard(lambda state: heard.append(state.get("AVTransportURI")) or "AVTransportURI" in state)
    assert heard[-1] == latest, f"the prompt subscriber heard {heard}"
