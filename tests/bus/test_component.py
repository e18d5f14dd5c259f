"""libovdbus as a component, against a scripted player that can also send what the real one never does."""

import threading

from rig import LIB
from rig import player as p

ITEM = "/com/vantrell/playable/{:04d}".format


def test_the_generated_bindings_talk(rig):
    rig.run("bindings-test", timeout=200)


def test_only_the_flat_interface_is_exported(rig):
    symbols = rig.run("nm", "-D", "--defined-only", "--format=just-symbols", LIB / "libovdbus.so").stdout.split()
    assert len(symbols) == 108 and all(symbol.startswith("ovdbus_") for symbol in symbols)


def test_requests_reach_the_player(player, shell):
    assert player.expect_call("Register") == ("shell", False, p.SEEK)
    player.answers.update(GetQueueSize=4, GetQueuePosition=2, GetProgress=1500, GetState=3)
    format = {
        "sink-buffer-ms": 50, "sampling-rate": 48000, "bits-per-sample": 24, "codec": "", "channels": 2,
        "gapless-enabled": False, "signed-sample": True, "little-endian-sample": True, "unmute-delay-ms": 7,
    }  # fmt: skip
    for call, answer, member, args in [
        (("master",), "1", "Master", ()),
        (
            ("play", 7, "", "caf\udce9"),
            "1",
            "StartPlayback",
            (7, "", {"track-name": "caf\ufffd", "track-duration": 5}, format),
        ),
        (("queue_item", 1, "u", "NULL", -1, 1), "1", "QueueItem", (1, "u", {}, format, -1, True)),
        (("play_item", 1), "1", "PlayItem", (1,)),
        (("unqueue_item", 2), "1", "UnqueueItem", (2,)),
        (("queue_clear",), "1", "QueueClear", ()),
        (("stop",), "1", "Stop", ()),
        (("pause",), "1", "Pause", ()),
        (("resume",), "1", "Resume", ()),
        (("pausetoggle",), "1", "PauseToggle", ()),
        (("seek_offset", 9), "1", "SeekOffset", (9,)),
        (("shuffle", 1), "1", "Shuffle", (True,)),
        (("shuffletoggle",), "1", "ShuffleToggle", ()),
        (("repeat", 2), "1", "Repeat", (2,)),
        (("repeattoggle",), "1", "RepeatToggle", ()),
        (("set_soft_volume", 100), "1", "SetSoftVolume", (100,)),
        (("get_soft_volume",), "1 100", "GetSoftVolume", ()),
        (("flush",), "1", "Flush", ()),
        (("set_progress_offset", 1, 8), "1", "SetProgressOffset", (True, 8)),
        (("notify_playback_state", 1), "1", "NotifyPlaybackState", (1,)),
        (("get_queue_size",), "1 4", "GetQueueSize", ()),
        (("get_queue_position",), "1 2", "GetQueuePosition", ()),
        (("get_progress",), "1 1500", "GetProgress", ()),
        (("get_poll_period",), "1 200", "GetPollPeriod", ()),
        (("get_playback_state",), "0", "GetState", ()),
        (("term_component",), "1", "Unregister", ("/com/vantrell/component/shell",)),
    ]:
        assert (shell(*call), player.calls[-1]) == (answer, (member, args))
    assert (shell("pause"), shell("term_component"), shell("register"), shell("register")) == ("0", "0", "1", "0")

    sent = len(player.calls)
    assert (shell("queue_item", 1, "u", "NULL", -2, 0), shell("set_soft_volume", 101)) == ("0", "0")
    assert len(player.calls) == sent


def test_the_players_changes_become_callbacks(player, shell):
    for state in (p.PLAYING, p.PAUSED, p.PLAYING, p.IDLE, p.PAUSED, 3, p.IDLE):
        player.set_state(State=state)
    player.set_state(Progress=200)
    player.set_queue(Shuffle=True)
    player.set_queue(Repeat=5)
    for request in (0, p.NEXT | p.PREVIOUS, 256, p.STANDBY):
        player.request(request, 12)
    player.emit("ProgressSeek", "uu", 1, 2)
    player.emit("Warning", "s", "hot")
    player.emit("TrackEnding")
    player.emit("TrackEnded")
    shell.events.expect("ended")
    assert "; ".join(shell.events) == (
        "state 2; pause; state 1; resume; state 2; state 0; state 1; state 1; stop; state 0; "
        "progress 200; shuffle 1; repeat 0; request 128 12; seek 1 2; warning hot; ending; ended"
    )


def test_mastership_and_the_current_item_are_followed(player, shell):
    shell("master")
    shell("play", 7, "", "One")
    for event in ("master shell", f"changed , {ITEM(0)},", "active"):
        shell.events.expect(event)
    assert (shell("is_current_master"), shell("is_current_component")) == ("1", "1")

    player.register("shell2").master().play(7, "", {"track-uid": "b", "track-name": "Two"})
    for event in ("master shell2", f"changed {ITEM(0)}, {ITEM(1)},b", "inactive"):
        shell.events.expect(event)
    assert (shell("is_current_master"), shell("is_current_component")) == ("0", "0")
    assert (shell("get_current_master", 64), shell("get_metadata_track_name", 64)) == ("1 shell2", "1 Two")


def test_metadata_is_written_only_where_it_differs_and_never_to_a_withdrawn_item(player, shell):
    assert shell("set_metadata", "One") == "0"
    shell("play", 7, "", "One")
    shell.events.expect("active")
    assert (shell("set_metadata", "One"), shell("set_metadata", "Two")) == ("1", "1")
    shell.events.expect(f"metadata {ITEM(0)} 0x2")
    shell.events.expect(f"metadata {ITEM(0)} 0x1")
    assert [args for member, args in player.calls if member == "Set"] == [("TrackName", "Two"), ("MetaVersion", 1)]

    player.withdraw(ITEM(0))
    shell.program.wait_for_log("Stale:")
    assert shell("set_metadata", "Three") == "0"


def test_a_value_is_restored_although_its_change_has_not_been_announced_yet(player, shell):
    shell("play", 7, "", "One")
    shell.events.expect("active")
    player.set = lambda *_path, **_values: None
    for name in ("Two", "One", "One"):
        shell("set_metadata", name)
    shell("flush")
    assert [args[1] for member, args in player.calls if member == "Set" and args[0] == "TrackName"] == ["Two", "One"]


def test_the_component_is_made_anew_while_another_thread_is_calling(rig, player, shell):
    done = threading.Event()
    caller = threading.Thread(target=lambda: [shell("get_progress") for _ in iter(done.is_set, True)])
    caller.start()
    try:
        for _ in range(5):
            player.quit()
            player = rig.start_scripted_player()
            shell.events.expect("restarted 1")
    finally:
        done.set()
        caller.join()
    player.quit()
    assert shell("get_progress") == "0 99"


def test_the_producer_socket_carries_pcm_clock_and_triggers(rig, shell):
    assert shell("open_socket", 0) == "0 untouched"
    assert shell("open_socket", 64) == "1 unix://@/tmp/shell"
    assert shell("trigger_socket", 1) == "0"

    puller = rig.puller("shell")
    assert (puller.pull(512) == 0x1111).all()
    puller.send_clock(5, 2**40)
    puller.send_new_clock()
    shell.events.expect(f"clock_update 5 {2**40}")
    shell.events.expect("clock_ready")
    assert shell("trigger_socket", 2**40) == "1"
    assert puller.wait_for_trigger() == 2**40
    assert not puller.pull(512).any(), "a short answer is silence in full"

    assert shell("term_socket") == "1"
    assert puller.stream.recv(1) == b""
    assert shell("open_socket", 8) == "1 unix://"
