"""A source writes its metadata just as another source's start takes its item away."""

from gi.repository import Gio

from rig import player as p
from rig.bus import PROPERTIES, Variant


def test_a_write_to_a_playable_that_is_being_replaced_does_no_harm(rig):
    rig.start_card(record=False)
    player = rig.start_player("--log-level", "warning", env={"MALLOC_PERTURB_": 165})
    component = player.register("test").master()

    def send(path, interface, method, arguments):
        call = Gio.DBusMessage.new_method_call(p.NAME, path, interface, method)
        call.set_body(arguments)
        rig.bus.connection.send_message(call, Gio.DBusSendMessageFlags.NONE)

    for _ in range(50):
        old = component.play(p.NULL, "")
        send(
            component.path,
            component.playback.interface,
            "StartPlayback",
            Variant("(usa{sv}a{sv})", (p.NULL, "", {}, {})),
        )
        for _ in range(10):
            send(old, PROPERTIES, "Set", Variant("(ssv)", ("com.vantrell.playable", "TrackName", Variant("s", "late"))))

    component.play(p.NULL, "", {"track-name": "last"})
    player.wait_for_item(TrackName="last")
