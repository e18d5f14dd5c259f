"""The plug-ins, between a controller and the bus."""

import json
import os
from pathlib import Path

import pytest

from rig import player as p
from rig.bus import Variant
from rig.waiting import wait_for
from roon.controller import ScriptError
from roon.endpoint import Endpoint


def update_status(controller, **status):
    controller.run(f"raat.transport.update_status([==[{json.dumps(status)}]==])")


def expect_json(controller, name):
    return json.loads(controller.expect(name)[0])


def test_status_artwork_and_buttons_pass_through_the_real_player(rig):
    platform = rig.start_platform()
    rig.start_card(record=False)
    player = rig.start_player()
    controller = Endpoint(rig, platform, player).controller()
    controller.begin_setup()
    controller.finish_setup()
    player.wait_for_item(TrackName="Roon Ready")

    track = dict(three_line_title="Één", three_line_subtitle="Artist", three_line_subsubtitle="Album", length=61.5)
    update_status(controller, now_playing=track)
    player.wait_for_item(TrackName="Één", ArtistName="Artist", AlbumName="Album", TrackDuration=61500)
    controller.run("raat.transport.update_artwork('image/png', 'picture')")
    uri = wait_for(lambda: next((v for k, v in player.current_item().items() if k.lower() == "thumbnailuri"), None))
    picture = Path(uri.removeprefix("file://"))
    assert picture.match("/tmp/artwork/raat-artwork-*.png") and picture.read_text() == "picture"
    controller.run("raat.transport.update_artwork(nil)")
    wait_for(lambda: uri not in player.current_item().values() and not picture.exists())

    player.register("remote", controller=True).control.call("Next")
    assert expect_json(controller, "control") == {"button": "next"}

    player.register("other").master()
    assert controller.expect("source") == [{"status": "not_selected"}]
    assert expect_json(controller, "lost") == {"reason": "source_deselected"}
    with pytest.raises(ScriptError, match="^RAAT__OUTPUT_PLUGIN_STATUS_INVALID_TOKEN$"):
        controller.run("raat.output.get_local_time(token)")


def test_position_modes_and_requests(endpoint):
    player, controller = endpoint.player, endpoint.controller()
    endpoint.set_up(controller)
    player.request(p.SEEK, 1500)
    assert expect_json(controller, "control") == {"seek": {"mode": "absolute", "seconds": 1.5}}

    player.answers["GetProgress"] = 10_000
    player.set_state(Progress=10_000)
    for seconds, call in [(10.2495, (False, 10249)), (10.25, (True, 10250)), (1e300, (True, 2**31 - 1))]:
        update_status(controller, seek=seconds)
        assert player.expect_call("SetProgressOffset") == call

    update_status(controller, loop="loopone", shuffle=True, state="paused", seek="not a number")
    assert player.expect_call("NotifyPlaybackState") == (p.PAUSED,)
    player.request(p.STOP)
    assert expect_json(controller, "control") == {"button": "suspend"}, "the controller's own modes came back"

    player.emit("Warning", "s", "orvik-alsa-lockup")
    endpoint.program.wait_for_log("lockup in Roon detected - trigger fix 1 times")

    player.request(p.STANDBY)
    assert expect_json(controller, "lost") == {"reason": "standby"}
    assert controller.expect("source") == [{"status": "standby"}]
    player.expect_call("Stop")


def test_artwork_that_cannot_be_written_is_withdrawn_and_tried_again(endpoint):
    controller = endpoint.controller()
    endpoint.set_up(controller)
    controller.run("raat.transport.update_artwork('image/jpeg', 'first')")

    def published_uri():
        return endpoint.player.calls.expect(lambda call: call[0] == "Set" and call[1][0].lower() == "thumbnailuri")[1][
            1
        ]

    wait_for(published_uri)
    os.rename("/tmp/artwork", "/tmp/elsewhere")
    Path("/tmp/artwork").touch()
    controller.run("raat.transport.update_artwork('image/jpeg', 'second')")
    assert published_uri() == ""
    os.remove("/tmp/artwork")
    controller.run("raat.transport.update_artwork('image/jpeg', 'second')")
    assert Path(published_uri().removeprefix("file://")).read_text() == "second"


def test_hard_volume(endpoint):
    controller = endpoint.controller()
    state = dict(type="number", min=0, max=100, value=30, db_min=0, db_max=0, step=0, mute=False)
    assert controller.value("raat.volume.state") == state
    controller.run("raat.volume.set_volume(55.9)")
    assert controller.expect("volume") == [{**state, "value": 55}]
    controller.run("raat.volume.toggle_mute()")
    wait_for(lambda: endpoint.platform.calls("Mute"))
    for value in ("100.7", "-1", "0/0"):
        with pytest.raises(ScriptError, match="RC__STATUS_INVALID_ARGUMENT"):
            controller.run(f"raat.volume.set_volume({value})")
    assert endpoint.platform.calls("SetVolume") == [(55, "raat")]


def test_incremental_volume(rig):
    platform = rig.start_platform(model="ovi-4ra")
    controller = Endpoint(rig, platform).controller()
    assert controller.value("raat.volume.state.type") == "incremental"
    assert controller.value("raat.source_selection.is_standby_supported") is False
    with pytest.raises(ScriptError, match="RC__STATUS_NOT_SUPPORTED"):
        controller.run("raat.volume.set_volume(10)")
    controller.run("raat.volume.set_mute(true) raat.volume.increment_volume('up')")
    wait_for(lambda: platform.calls("Unmute"))
    assert platform.calls("IncreaseVolume") == [(1, "raat")]


def test_soft_volume_when_the_model_is_unknown(rig):
    platform = rig.start_platform()
    platform.store("Model", "s", "")
    endpoint = Endpoint(rig, platform)
    controller = endpoint.controller()
    controller.run("raat.volume.set_volume(40) raat.volume.set_mute(true) raat.volume.set_volume(20)")
    assert [endpoint.player.expect_call("SetSoftVolume") for _ in range(2)] == [(40,), (0,)]
    endpoint.set_up(controller)
    assert endpoint.player.expect_call("SetSoftVolume") == (0,), "a set-up lifted the mute"
    controller.run("raat.volume.set_mute(false)")
    assert endpoint.player.expect_call("SetSoftVolume") == (20,)


def test_the_signal_path_follows_the_dsp_and_its_handlers_may_call_back(rig):
    platform = rig.start_platform(model="ovk-model5")
    master = {"id": Variant("i", 1), "type": Variant("s", "speaker"), "master": Variant("b", True)}
    platform.store("Speakers", "aa{sv}", [master, {"id": Variant("i", 2), "type": Variant("s", "subwoofer")}])
    speakers = rig.bus.remote(platform.name, "/com/vantrell/speakerconfig", "com.vantrell.platform.speakerproperties")
    for method, speaker, value in [("SetLowpass", 1, 500), ("SetLowpass", 2, 80), ("SetPhase", 2, 90)]:
        speakers.call(method, "ii", speaker, value)
    endpoint = Endpoint(rig, platform)
    controller = endpoint.controller()
    controller.run(
        """raat.output.message_handlers.call_back = function()
        pcall(raat.output.get_local_time, 0)
        raat.output.message_handlers.call_back = nil
        raat.source_selection.request_source(function() end)
    end"""
    )
    endpoint.set_up(controller, rate=192000)

    def dsp(sub_type, value):
        return {"quality": "enhanced", "type": "vantrell", "sub_type": sub_type, "value": value}

    conversion = dict(quality="none", type="pcm_sample_rate_conversion", from_sample_rate=192000, to_sample_rate=96000)
    rest = [
        dsp("crossover", 80),
        dsp("sub_phase_adjust", 90),
        {"quality": "high", "type": "digital_volume", "value": 30},
        {"quality": "lossless", "type": "output", "method": "analog_digital"},
    ]
    assert [json.loads(e[1]) for e in controller.events if e[0] == "output"] == [{"signal_path": [conversion, *rest]}]
    assert controller.value("raat.source_selection.state.status") == "selected"
    platform.call("SetBrightness", "i", -14)
    assert expect_json(controller, "output") == {"signal_path": [conversion, dsp("brightness", -2), *rest]}


def test_the_output_has_one_holder(endpoint):
    first, second = endpoint.controller(), endpoint.controller()
    endpoint.set_up(first).close()
    endpoint.set_up(second, rate=96000).close()
    assert expect_json(first, "lost") == {"reason": "setup"}
    for controller, script, status in [(first, "start(0, 0)", "TOKEN"), (second, "raat.output.stop(token)", "STATE")]:
        with pytest.raises(ScriptError, match=f"RAAT__OUTPUT_PLUGIN_STATUS_INVALID_{status}"):
            controller.run(script)
    assert second.value("raat.output.get_output_delay(token)") == 400_000_000

    first.run("""raat.output.force_teardown('{"reason": "mine"}')""")
    assert expect_json(second, "lost") == {"reason": "mine"}
    second.begin_setup(channels=3)
    assert second.expect("setup") == [False, "RAAT__OUTPUT_PLUGIN_STATUS_FORMAT_NOT_SUPPORTED"]


def test_a_set_up_fails_without_the_player_and_works_once_it_is_back(rig, endpoint):
    controller = endpoint.controller()
    endpoint.player.quit()
    controller.begin_setup()
    assert controller.expect("setup") == [False, "RAAT__OUTPUT_PLUGIN_STATUS_DEVICE_OPEN_FAILED"]
    player = rig.start_scripted_player()
    assert player.expect_call("Register") == ("raat", False, 111)
    player.calls.expect(lambda call: call[0] == "GetManagedObjects")

    def set_up_succeeds():
        controller.begin_setup()
        return any(call[0] == "StartPlayback" for call in player.calls)

    wait_for(set_up_succeeds)


@pytest.mark.parametrize(
    "options, complaint",
    [
        (["--bus"], "Missing bus type"),
        (["--bus", "tram"], "Invalid bus type"),
        (["--latency-ms", "49"], "Invalid latency"),
        (["--help"], "Unrecognised option: --help"),
        (["--latency-ms", "50"], "Failed to initialize component"),
    ],
)
def test_start_up_failures(rig, options, complaint):
    result = rig.run("roon-readyd", *options, check=False)
    assert result.returncode == 1 and complaint in result.stdout + result.stderr
    assert "failure initializing orvik: RC__STATUS_UNEXPECTED_ERROR\n" in result.stdout
