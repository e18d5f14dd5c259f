"""a2dp-sinkd."""

import pytest

from rig import audio, player as p
from rig.bus import BusError, Variant
from rig.waiting import wait_for
from sources.bluez import ADAPTER, CONFIGURATION, PLAYER, TRANSPORT, Bluez, Phone


def test_the_endpoint_serves_bluez_only(rig, bluez):
    offer = {"UUID": "0000110B-0000-1000-8000-00805F9B34FB", "Codec": 0, "Capabilities": [0xFF, 0xFF, 2, 64]}
    assert bluez.calls[0] == (ADAPTER, "RegisterEndpoint", "/A2DP/SBC/Sink/1", offer)
    endpoint = bluez.endpoint
    assert endpoint.call("SelectConfiguration", "ay", [0xFF, 0xFF, 0x02, 0xFA]) == [0x11, 0x15, 0x02, 0x33]
    with pytest.raises(BusError, match="InvalidArgs: Invalid capabilities"):
        endpoint.call("SelectConfiguration", "ay", [0xFF])
    with pytest.raises(BusError, match="AccessDenied"):
        rig.bus.remote(endpoint.name, endpoint.path, endpoint.interface).call("Release")
    assert endpoint.call("SelectConfiguration", "ay", CONFIGURATION) == CONFIGURATION
    Phone(bluez)
    with pytest.raises(BusError, match="InvalidArgs: Unable to set configuration"):
        Phone(bluez)


def test_only_the_playing_phone_moves_the_player(player, bluez, tone):
    first, second = Phone(bluez, 1, volume=64), Phone(bluez, 2)
    first.start(tone)
    item = player.wait_for_item(URI=f"avdtp://{first.transport}", TrackName="Bluetooth Audio")
    control = player.register("remote", controller=True).control
    assert control.call("GetSoftVolume") == 50
    bluez.change(first.transport, TRANSPORT, Volume=Variant("q", 0))
    wait_for(lambda: control.call("GetSoftVolume") == 0)

    player.wait_for_state(p.PLAYING)
    first.report("idle")
    player.wait_for_state(p.PAUSED)
    first.report("pending")
    player.wait_for_state(p.PLAYING)
    assert player.current_item()["PublishedId"] == item["PublishedId"]

    second.start(tone)
    player.wait_for_item(URI=f"avdtp://{second.transport}")
    second.leave()
    player.wait_for_state(p.IDLE)
    assert not [call for call in bluez.calls if call[1] == "Disconnect"]


def test_the_player_survives_an_exiting_bluez_and_stops_its_transport(player, bluez, tone):
    phone = Phone(bluez)
    phone.start(tone)
    player.wait_for_state(p.PLAYING)
    bluez.give_up_name()
    phone.leave()
    player.wait_for_state(p.IDLE)


def test_a_phone_is_heard_again_after_bluez_crashes_and_restarts(rig, card, player, bluez, tone):
    phone = Phone(bluez)
    phone.start(tone)
    phone.add_player()
    player.wait_for_state(p.PLAYING)
    bluez.bus.close()  # without clearing its transports

    restarted = Bluez(rig)
    assert restarted.wait_for_endpoint()[2] == "/A2DP/SBC/Sink/1"
    player.wait_for_state(p.IDLE)
    # The same phone comes back with the same object paths.
    card.forget()
    phone = Phone(restarted)
    phone.start(tone)
    player.wait_for_item(URI=f"avdtp://{phone.transport}")
    phone.add_player()
    restarted.change(phone.player, PLAYER, Repeat=Variant("s", "alltracks"))
    wait_for(lambda: player.queue["Repeat"] == 1)
    assert audio.pitch(card.wait_for_sound(44100)) == pytest.approx(1000, abs=10)


def test_remote_control_goes_both_ways(player, bluez, tone):
    phone = Phone(bluez)
    phone.start(tone)
    player.wait_for_state(p.PLAYING)
    phone.add_player()
    bluez.change(phone.player, PLAYER, Repeat=Variant("s", "singletrack"), Position=Variant("u", 90_000))
    wait_for(lambda: player.queue["Repeat"] == 2 and player.state.call("GetProgress") >= 90_000)

    control = player.register("remote", controller=True).control
    control.call("Shuffle", "b", True)
    bluez.calls.expect((phone.player, "Set", PLAYER, "Shuffle", "alltracks"))
    for request, forwarded in (("Next",) * 2, ("PauseToggle", "Pause"), ("Resume", "Play"), ("Stop",) * 2):
        control.call(request)
        bluez.calls.expect((phone.player, forwarded))
    bluez.calls.expect((phone.device, "Disconnect"))


def test_a_phone_is_heard_after_a_player_restart(rig, card, player, bluez, tone):
    player.program.kill()
    rig.start_player().wait_for_component("bluetooth")
    phone = Phone(bluez)
    phone.start(tone)
    assert audio.pitch(card.wait_for_sound(44100)) == pytest.approx(1000, abs=10)
