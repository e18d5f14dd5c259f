"""Cloud and local queues, window by window."""

import json

import pytest
from rig import network
from rig.waiting import wait_for

from zorev import cloud
from zorev.casting import Casting


def test_a_long_queue_plays_every_item_once(rig, tmp_path):
    cast = Casting(rig, tmp_path, tracks=13, seconds=2.5)
    assert cast.result(cast.load(autoplay=True)) == 0
    # Every later window is answered only after the track at which it was asked for has ended.
    cast.queue.delay = 3
    for number in range(13):
        cast.player.wait_for_item(TrackName=f"Track {number}")
    cast.card.wait_for_silence()

    assert cast.audio.tracks_in(cast.card.heard()) == list(range(13))
    assert len(cast.queue.requests) >= 3
    for request in cast.queue.requests:
        assert request.target.startswith("/Q/window?aftersize=6&beforesize=6&itemid=i")


def test_playing_goes_on_when_a_track_ends_before_its_window_has_loaded(rig, tmp_path):
    cast = Casting(rig, tmp_path, tracks=2, seconds=2.5)
    cast.queue.answering.clear()
    cast.load(autoplay=True)
    cast.daemon.wait_for_log("Notify playback completed")
    cast.card.wait_for_silence()
    cast.queue.answering.set()
    wait_for(lambda: cast.audio.tracks_in(cast.card.heard()) == [0, 1], "track 1")


def test_a_burst_of_steps_ends_as_many_items_on(rig, tmp_path):
    cast = Casting(rig, tmp_path, tracks=40)
    assert cast.result(cast.load()) == 0
    cast.queue.answering.clear()
    steps = [cast.send("next") for _ in range(20)]
    cast.result(steps[5])
    cast.queue.answering.set()
    cast.expect_item(20)
    assert cast.call("play") == 0
    assert cast.audio.tracks_in(cast.card.wait_for_sound(cloud.RATE)) == [20]
    assert [cast.results(step) for step in steps] == [[0]] * 20


def test_a_busy_queue_server_is_asked_again(rig, tmp_path):
    cast = Casting(rig, tmp_path)
    cast.queue.script("/window", (503, b""), (503, b""))
    assert cast.result(cast.load()) == 0
    first, second, third = (request.time for request in cast.queue.requests)
    assert second - first >= 0.5 and third - second >= 1


def test_a_change_refused_for_its_token_is_repeated(rig, tmp_path):
    cast = Casting(rig, tmp_path)
    assert cast.result(cast.load()) == 0
    cast.queue.script("/shuffle", (401, b"expired"))
    change = cast.send("setShuffle", shuffle=True)
    cast.expect("notifyQueueServerError", errorCode=1012, details={"subCode": 401, "description": "expired"})
    assert cast.call("updateServerInfo", queueServerInfo=cast.queue.access("new")) == 0

    assert cast.result(change) == 0
    assert cast.expect("notifyQueueItemsChanged", reason="SHUFFLE_CHANGED")["queueInfo"]["shuffled"]
    repeated = cast.queue.seen("/shuffle")[1]
    assert (repeated.method, repeated.headers["Authorization"]) == ("PUT", "Bearer new")
    assert json.loads(repeated.body) == {"current_item": "i0", "shuffle": True}


def test_an_unknown_queue_is_cleared(rig, tmp_path):
    cast = Casting(rig, tmp_path)
    cast.queue.script("/window", (404, b""))
    assert cast.result(cast.load(autoplay=True)) == 1003
    cast.expect("notifyQueueServerError", errorCode=1012)
    assert cast.call("play") == cast.call("next") == 1002


@pytest.mark.parametrize("answer, sub_code", [((403, b""), 403), ((200, b"<html>"), 200), (None, 99)])
def test_a_refresh_recovers_from_other_faults(rig, tmp_path, answer, sub_code):
    cast = Casting(rig, tmp_path)
    if answer:
        cast.queue.script("/window", answer)
        load = cast.load()
    else:
        load = cast.load(queueServerInfo={"serverUrl": f"https://{network.PEER_IP}:1"})
    assert cast.expect("notifyQueueServerError", errorCode=1012)["details"]["subCode"] == sub_code
    assert cast.call("updateServerInfo", queueServerInfo=cast.queue.access()) == 0
    assert cast.call("refreshQueue") == 0
    assert cast.results(load) == [1003]


def test_the_app_serves_a_local_queue(rig, tmp_path):
    cast = Casting(rig, tmp_path, tracks=40)

    def respond(request):
        numbers = cast.queue.around(request["itemId"], request["beforeSize"], request["afterSize"])
        items = [cast.queue.media_info(number) for number in numbers]
        return cast.call("respondQueueItems", queueRequestId=request["queueRequestId"], mediaInfos=items)

    members = cast.queue.load_members(autoplay=True)
    del members["queueServerInfo"]
    load = cast.send("loadLocalQueue", **members)
    stale = cast.expect("requestQueueItems", itemId="i0")
    select = cast.send("selectQueueItem", mediaInfo=cast.queue.media_info(30))
    current = cast.expect("requestQueueItems", itemId="i30")

    assert (respond(stale), respond(current)) == (1004, 0)
    assert (cast.result(load), cast.result(select)) == (1003, 0)
    wait_for(lambda: 30 in cast.audio.tracks_in(cast.card.heard()), "track 30")
    assert cast.call("next") == 0
    wait_for(lambda: 31 in cast.audio.tracks_in(cast.card.heard()), "track 31")
