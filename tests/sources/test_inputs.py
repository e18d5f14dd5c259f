"""mcuinput."""

from rig import player as p
from rig.waiting import wait_for

MEDIA = ("MED", "mcuinput")


def test_a_stopped_input_gives_the_hardware_back(platform, player, select_input):
    assert select_input("é" * 20)
    player.wait_for_item(Kind=p.NULL, TrackName="é" * 14)
    player.wait_for_state(p.PLAYING)
    assert not platform.calls("SetInput")
    player.register("remote", controller=True).control.call("Stop")
    player.wait_for_state(p.IDLE)
    assert wait_for(lambda: platform.calls("SetInput")) == [MEDIA]


def test_a_new_player_starts_on_the_media_input(rig, platform, player, select_input):
    player.program.kill()
    player = rig.start_player()
    assert wait_for(lambda: platform.calls("SetInput")) == [MEDIA]
    select_input("Optical")
    player.wait_for_item(TrackName="Optical")


def test_a_model_without_inputs_needs_no_daemon(rig):
    rig.start_platform(model="ovk-model5")
    assert "Service not applicable to this model" in rig.run("mcuinput").stderr
