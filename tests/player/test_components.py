"""Mastership, requests, the queue and the published playables. Null playback stands in for sound."""

import pytest

from rig import player as p
from rig.bus import PROPERTIES, BusError, Variant
from rig.waiting import wait_for

ITEM = "/com/vantrell/playable/{:04d}".format


@pytest.fixture
def player(rig):
    return rig.start_player()


def test_only_the_master_and_controllers_may_act(player):
    master, other = player.register("master").master(), player.register("other")
    master.play(p.NULL, "")
    for call in (lambda: other.control.call("Pause"), lambda: other.play(p.NULL, "")):
        with pytest.raises(BusError, match="InvalidArgs: Component is not master"):
            call()
    player.register("other", controller=True)
    player.registry.call("Unregister", "o", master.path)
    with pytest.raises(BusError, match="not master"):
        other.control.call("Pause")
    assert (player.master(), player.registered(), player.state.call("GetState")) == ("master", ["other"], p.PLAYING)

    remote = player.register("remote", controller=True)
    for asked, kept in ((1000, 100), (37, 37)):
        remote.control.call("SetSoftVolume", "u", asked)
        assert other.control.call("GetSoftVolume") == kept
    assert other.master().control.call("GetSoftVolume") == 100

    for id in ("", "a-b", "x" * 232):
        with pytest.raises(BusError, match="InvalidArgs"):
            player.register(id)


def test_requests_go_to_the_owner_of_the_item_if_it_wants_them(player):
    owner, remote = player.register("owner", request_mask=p.SEEK | p.NEXT).master(), player.register("remote", True)
    requests = player.registry.signals("Request")
    owner.play(p.NULL, "")
    remote.control.call("SeekOffset", "u", 30000)
    remote.control.call("Next")
    remote.control.call("Pause")
    player.wait_for_state(p.PAUSED)
    remote.control.call("NotifyStandby")
    owner.control.call("Next")
    player.wait_for_state(p.IDLE)
    assert [request.args for request in requests] == [(p.SEEK, 30000), (p.NEXT, 0), (p.STANDBY, 0)]
    assert "CanSeek" not in player.program.log, "the player tried the seek itself"

    player.register("mediacenter").master().play(p.NULL, "")
    handed_back = remote.control.signals()
    remote.control.call("Next")
    remote.control.call("Previous")
    wait_for(lambda: [signal.member for signal in handed_back] == ["NextRequested", "PreviousRequested"])


def test_under_shuffle_a_request_still_finds_the_playing_items_owner(player):
    owners = [player.register(f"owner{n}", True, p.STOP) for n in range(6)]
    remote = player.register("remote", controller=True)
    for owner in owners:
        owner.queue(p.NULL, "")
    remote.control.call("Shuffle", "b", True)
    for step in range(len(owners)):
        remote.playback.call("PlayItem", "u", step)
        remote.control.call("Stop")
        assert (
            player.program.log.rpartition("handoff to component: ")[2].split()[0]
            == owners[player.queue["Position"]].path
        )


def test_idle_shows_between_two_items_only_when_the_second_fails(player):
    component = player.register("test").master()
    component.play(p.NULL, "")
    player.wait_for_state(p.PLAYING)
    states = player.state.changes("State")
    assert component.play(p.NULL, "") == ITEM(1)
    wait_for(lambda: player.state["Progress"] > 0 and player.state["State"] == p.PLAYING, "the second item")
    assert p.IDLE not in states

    pcm = {"codec": "audio/x-raw", "sampling-rate": 48000, "channels": 2, "bits-per-sample": 16}
    with pytest.raises(BusError, match="Failed: Failed to play item at position."):
        component.play(p.SOCKET, "unix://@/tmp/nobody", format=pcm)
    assert (player.state["State"], player.state.call("GetState")) == (p.IDLE, p.IDLE)
    assert player.queue.call("GetItems") == [(0, ITEM(2))]


def test_the_playing_item_is_followed_through_changes_of_the_queue(player):
    component = player.register("test").master()
    first, second = component.queue(p.NULL, ""), component.queue(p.NULL, "")
    component.playback.call("PlayItem", "u", 0)
    assert (player.queue["CurrentItem"], player.queue["NextItem"], player.queue["size"]) == (first, second, 2)

    before = component.queue(p.NULL, "", position=0)
    assert player.queue.call("GetItems") == [(0, before), (1, first), (2, second)]
    assert player.queue.call("GetQueuePosition") == 1
    component.control.call("Next")
    assert (player.queue["CurrentItem"], player.queue["Position"]) == (second, 2)

    for call, text in (
        (lambda: component.queue(p.NULL, "", position=3), "Failed to queue item at position."),
        (lambda: component.playback.call("PlayItem", "u", 3), "Invalid position."),
        (lambda: component.playback.call("UnqueueItem", "u", 2**32 - 1), "Invalid position."),
        (lambda: player.queue.call("GetItem", "u", 3), "Failed to retrieve item at position."),
    ):
        with pytest.raises(BusError, match=f"InvalidArgs: {text}"):
            call()

    component.playback.call("UnqueueItem", "u", 0)
    assert player.state.call("GetState") == p.PLAYING
    component.playback.call("UnqueueItem", "u", 1)
    player.wait_for_state(p.IDLE)
    assert player.queue.call("GetItems") == [(0, first)]
    with pytest.raises(BusError):
        player.playable(second).properties()


def test_modes_are_published(player):
    control = player.register("test").master().control
    for call, expected in (
        (("RepeatCycle",), (1, False)),
        (("RepeatCycle",), (2, False)),
        (("RepeatToggle",), (0, False)),
        (("RepeatToggle",), (1, False)),
        (("Repeat", "u", 7), (0, False)),
        (("ShuffleToggle",), (0, True)),
        (("ShuffleToggle",), (0, False)),
    ):
        control.call(*call)
        assert player.state.call("GetPollPeriod") == 200  # which also waits for the player's thread
        assert (player.queue["Repeat"], player.queue["Shuffle"]) == expected, call


def test_a_streaming_component_shapes_state_and_progress(rig, player):
    component = player.register("test").master()
    seeks = player.state.signals("ProgressSeek")
    item = component.play(p.NULL, "", {"track-name": "One"})
    wait_for(lambda: player.state["Progress"] > 1000, "progress")

    component.control.call("SetProgressOffset", "bu", True, 600_000)
    assert seeks.expect(lambda _: True).args[1] == 600_000
    wait_for(lambda: player.state["Progress"] > 601_000, "progress from the offset")
    progress = player.state.changes("Progress")
    rig.bus.call(p.NAME, item, PROPERTIES, "Set", "ssv", "com.vantrell.playable", "TrackUid", Variant("s", "two"))
    wait_for(lambda: any(value < 601_000 for value in progress), "the next track's progress")

    component.control.call("NotifyPlaybackState", "u", p.PAUSED)
    assert (player.state["State"], player.state.call("GetState")) == (p.PAUSED, p.PLAYING)


def test_playwatch_follows_a_restart_of_the_player(rig, player):
    watch = rig.start("playwatch")
    player.wait_for_component("playwatch")
    first = player.register("test")

    def listening():  # A player that stops while playwatch makes its proxies ends playwatch too.
        first.master()
        return "MasterAction: test" in watch.log

    wait_for(listening, "playwatch to hear of the first master")
    first.play(p.NULL, "")
    assert player.program.stop() == 0

    player = rig.start_player()
    player.wait_for_component("playwatch")
    component = player.register("again")

    def announced():  # It registers a moment before it listens.
        player.register("other").master()
        component.master().control.call("NotifyStandby")
        return "MasterAction: again" in watch.log and "RequestAction: OVDBUS_REQUEST_STANDBY" in watch.log

    wait_for(announced, "playwatch to hear of the master")
    assert component.play(p.NULL, "") == ITEM(0)
    assert watch.stop() == 0
    assert "PlayerRestartedAction" in watch.log and "playwatch stop" in watch.log
