"""upnp-rendererd's RenderingControl and ConnectionManager, as GUPnP's control point sees them."""

import re
import time

import gi
import numpy as np
import pytest

gi.require_version("GUPnP", "1.6")
from gi.repository import GObject, GUPnP

from rig import audio, network
from rig.daemons import DAEMONS
from rig.waiting import wait_for
from sources.control_point import ControlPoint, TrackServer

RATE = 44100
RENDERING_CONTROL = "urn:schemas-upnp-org:service:RenderingControl"
CONNECTION_MANAGER = "urn:schemas-upnp-org:service:ConnectionManager"


def call(proxy, name, results=(), **arguments):
    """The named results of the action, as text."""
    action = GUPnP.ServiceProxyAction.new_from_list(name, list(arguments), list(arguments.values()))
    proxy.call_action(action, None)
    return action.get_result_list(list(results), [GObject.TYPE_STRING] * len(results))[1]


def subscribe(control_point, proxy, variable, on_value):
    """Calls `on_value` with each value of the evented variable, while `handle_events` runs, from the first event
    on. The subscription's answer and the first event race (control_point.py says how); until it has come,
    subscribe again."""
    values = []

    def changed(_proxy, _variable, value, *_):
        values.append(value)
        on_value(value)

    proxy.add_notify(variable, GObject.TYPE_STRING, changed)
    for _ in range(10):
        proxy.set_subscribed(True)
        deadline = time.monotonic() + 2
        while not values and time.monotonic() < deadline:
            control_point.handle_events()
        if values:
            return
        proxy.set_subscribed(False)
    raise TimeoutError(f"no first {variable} from the renderer")


class Controls:
    """RenderingControl's Master channel, and what its LastChange has told of Mute and Volume, in order."""

    def __init__(self, control_point):
        self._control_point = control_point
        self._proxy = control_point.device.get_service(RENDERING_CONTROL)
        self.told = []
        subscribe(control_point, self._proxy, "LastChange", self._note)

    def _note(self, last_change):
        for variable, attributes in re.findall(r"<(Mute|Volume)\b([^>]*)>", last_change):
            if 'channel="Master"' in attributes:
                self.told.append((variable, re.search(r'val="([^"]*)"', attributes)[1]))

    def _call(self, name, results=(), **arguments):
        return call(self._proxy, name, results, InstanceID="0", Channel="Master", **arguments)

    def set_volume(self, volume):
        self._call("SetVolume", DesiredVolume=str(volume))

    def set_mute(self, mute):
        self._call("SetMute", DesiredMute="1" if mute else "0")

    def state(self):
        """(Mute, Volume) as the actions answer."""
        return self._call("GetMute", ["CurrentMute"])[0], self._call("GetVolume", ["CurrentVolume"])[0]

    def wait_until_told(self, variable, value):
        """Waits until LastChange tells that value of the variable, from now on."""
        since = len(self.told)

        def came():
            self._control_point.handle_events()
            return (variable, value) in self.told[since:]

        try:
            wait_for(came, f"LastChange to tell {variable} {value}")
        except TimeoutError as failure:
            raise AssertionError(f"{failure}; it told {self.told}") from None


def level(frames):
    return int(np.abs(frames).max()) if len(frames) else 0


def steady_level(card, unlike=None, window=0.25):
    """Waits until the last two windows of the recording are equally loud, and unlike that level by a tenth,
    and returns their level."""
    frames = int(window * RATE)

    def steady():
        played = card.recording()[-2 * frames :]
        first, second = level(played[:frames]), level(played[frames:])
        if len(played) < 2 * frames or not second or abs(first - second) > second // 50:
            return None
        return second if unlike is None or abs(second - unlike) > unlike // 10 else None

    return wait_for(steady, f"a steady level unlike {unlike}")


def test_a_mute_silences_the_output_and_the_unmute_brings_back_the_volume_in_force(tmp_path, card, player, renderer):
    control_point = ControlPoint()
    controls = Controls(control_point)
    control_point.play(TrackServer(audio.write_wav(tmp_path / "tone.wav", audio.tone(440, 120))).uri)
    card.wait_for_sound(RATE)

    full = steady_level(card)
    controls.set_volume(30)
    quiet = steady_level(card, unlike=full)
    controls.set_volume(60)
    loud = steady_level(card, unlike=quiet)
    assert full > loud > 2 * quiet

    for volume_while_muted, level_after in (None, loud), (30, quiet):
        controls.set_mute(True)
        controls.wait_until_told("Mute", "1")
        assert controls.state() == ("1", "60")
        card.wait_for_silence(1)
        if volume_while_muted:
            controls.set_volume(volume_while_muted)
            since = len(card.recording())
            wait_for(lambda: len(card.recording()) >= since + 2 * RATE, "two seconds played")
            assert not card.recording()[since:].any(), "a volume set while muted was heard"
            assert controls.state() == ("1", str(volume_while_muted))

        controls.set_mute(False)
        controls.wait_until_told("Mute", "0")
        heard = steady_level(card, unlike=0)
        assert abs(heard - level_after) <= level_after // 20, f"heard {heard} after the unmute, not {level_after}"
    assert controls.state() == ("0", "30")
    volumes = [value for variable, value in controls.told if variable == "Volume"]
    assert volumes[volumes.index("30") :] == ["30", "60", "30"], f"LastChange told the volumes {volumes}"


def test_a_rename_while_muted_keeps_mute_and_volume_and_the_unmute_is_heard(tmp_path, card, platform, renderer):
    """A rename rebuilds the renderer's devices, whose controls would take up the player's volume, 0 while muted."""
    controls = Controls(ControlPoint())
    controls.set_volume(60)
    controls.set_mute(True)
    # rygel's change log lets its event wait a moment; a device torn down meanwhile logs a GLib critical.
    controls.wait_until_told("Mute", "1")
    platform.call("SetHostname", "ss", "Kitchen", "app")
    control_point = ControlPoint("Kitchen")
    controls = Controls(control_point)
    assert controls.state() == ("1", "60")

    control_point.play(TrackServer(audio.write_wav(tmp_path / "tone.wav", audio.tone(440, 120))).uri)
    wait_for(lambda: control_point.transport_state() == "PLAYING", "the renderer to play")
    since = len(card.recording())
    wait_for(lambda: len(card.recording()) >= since + RATE, "a second played")
    assert not card.recording()[since:].any(), "the muted track was heard"

    controls.set_mute(False)
    heard = steady_level(card, unlike=0)
    assert controls.state() == ("0", "60")
    controls.set_volume(30)
    quiet = steady_level(card, unlike=heard)
    controls.set_volume(60)
    loud = steady_level(card, unlike=quiet)
    assert abs(heard - loud) <= loud // 20, f"heard {heard} after the unmute, not {loud}"


@pytest.fixture
def renderer_on_two_interfaces(rig, player):
    rig.add_wireless_link()
    program = DAEMONS["upnp-rendererd"].start(rig, "eno0", "--wireless", network.WIRELESS)
    program.wait_for_log(f"Rend: Adding wireless interface: {network.WIRELESS}")
    return program


def test_a_mute_through_one_interface_leaves_the_volume_of_the_other(renderer_on_two_interfaces):
    """Both interfaces' devices share one player, which a mute through either sets to 0."""
    wired = Controls(ControlPoint())
    wireless = Controls(ControlPoint(address=network.PEER_WIRELESS_IP))
    wired.set_volume(60)
    wait_for(lambda: wireless.state() == ("0", "60"), "the wireless device to take up the volume")
    wired.set_mute(True)
    assert wired.state() == ("1", "60")
    assert wireless.state() == ("0", "60")
    wired.set_mute(False)
    assert wireless.state() == ("0", "60")
    wireless.set_volume(30)
    assert wired.state() == ("0", "30")


def test_the_protocols_that_the_renderer_takes_have_no_empty_entry(renderer):
    control_point = ControlPoint()
    manager = control_point.device.get_service(CONNECTION_MANAGER)
    evented = []
    subscribe(control_point, manager, "SinkProtocolInfo", evented.append)
    source, sink = call(manager, "GetProtocolInfo", ["Source", "Sink"])
    assert source == ""
    for listed in sink, evented[0]:
        entries = listed.split(",")
        assert "http-get:*:audio/x-wav:*" in entries and "" not in entries, listed[:200]
