"""Tracks of the ZOREV service: resolved, heard, reported, and recovered from."""

import json
import re
import signal
import time
from pathlib import Path

import pytest
from rig.paths import BUILD
from rig.waiting import wait_for

from zorev import cloud
from zorev.app import CREDENTIAL
from zorev.casting import Casting
from zorev.daemon import console


def play(cast, **members):
    assert cast.result(cast.load(contentServerInfo=cast.content.access(), autoplay=True, **members)) == 0


def payloads(batch, name):
    return [event["payload"] for event in batch if event["name"] == name]


def test_two_tracks_are_heard_and_reported(rig, tmp_path):
    cast = Casting(rig, tmp_path, "zorev", tracks=2, seconds=6)
    cast.events.script("/api/events", (500, b""))
    play(cast)

    cast.expect_state("BUFFERING")
    described = cast.packets.expect(lambda packet: "customData" in packet.get("mediaInfo", {}))
    assert json.loads(described["mediaInfo"]["customData"])["sampleRate"] == cloud.RATE
    cast.expect_state("PLAYING")
    cast.expect_item(1)
    refused, later = cast.events.next_batch(), []
    while "1" not in [log["requestedProductId"] for log in payloads(later, "playback_session")]:
        later += cast.events.next_batch()

    assert cast.audio.tracks_in(cast.card.heard()) == [0, 1]
    query = "playbackinfopostpaywall?assetpresentation=FULL&playbackmode=STREAM"
    assert [(request.method, request.target) for request in cast.content.requests] == [
        ("POST", "/token"),
        ("GET", f"/tracks/0/{query}"),
        ("GET", f"/tracks/1/{query}"),
    ]
    assert len({request.port for request in cast.content.requests}) == 1

    play_log, _ = payloads(later, "playback_session")
    session = play_log["playbackSessionId"]
    metrics = {e["name"]: e["payload"] for e in later if e["payload"].get("streamingSessionId") == session}
    assert len(metrics) == 4 and metrics["playback_statistics"]["endReason"] == "COMPLETE"
    *_, progress = (p["playback"] for p in payloads(later, "progress") if p["playback"]["id"] == "0")
    assert progress["playedMS"] == progress["durationMS"] == 6000

    # The refused events come again as they were, "ts" included, but for their uuid.
    for event in refused:
        assert event not in later and {**event, "uuid": None} in [{**again, "uuid": None} for again in later]


def test_a_load_goes_on_from_its_position(rig, tmp_path):
    cast = Casting(rig, tmp_path, "zorev", seconds=60)
    play(cast, position=30000)
    numbers = cloud.steady_numbers(cast.card.wait_for_sound(5 * cloud.RATE))
    # The track's first moments can be heard before its duration is known and the seek made.
    assert numbers[numbers > 4 * cloud.RATE][0] / cloud.RATE == pytest.approx(30, abs=1)


def test_a_busy_content_server_is_asked_again(rig, tmp_path):
    cast = Casting(rig, tmp_path, "zorev")
    cast.content.script("/tracks", (503, b""), (503, b""))
    play(cast)
    cast.expect_state("PLAYING")
    first, second, third = (request.time for request in cast.content.seen("/tracks"))
    assert second - first >= 0.5 and third - second >= 1


def test_a_rejected_token_is_renewed_with_new_server_data(rig, tmp_path):
    cast = Casting(rig, tmp_path, "zorev")
    cast.content.script("/tracks", (401, {"subStatus": 11002}))
    play(cast)
    assert cast.expect("notifyContentServerError", errorCode=1012)["details"]["subCode"] == 401
    assert cast.call("updateServerInfo", contentServerInfo=cast.content.access()) == 0
    cast.expect_state("PLAYING")
    assert [request.method for request in cast.content.requests] == ["POST", "GET", "POST", "GET"]


def test_an_unavailable_track_is_skipped(rig, tmp_path):
    cast = Casting(rig, tmp_path, "zorev", tracks=2)
    cast.content.script("/tracks/0", (403, {"subStatus": 4005}))
    play(cast)
    cast.expect_item(1)
    assert cast.audio.tracks_in(cast.card.wait_for_sound(cloud.RATE)) == [1]


def test_a_second_server_never_sees_the_first_ones_token(rig, tmp_path):
    cast = Casting(rig, tmp_path, "zorev", tracks=2)
    play(cast)
    cast.expect_state("PLAYING")
    second = cloud.ContentServer(cast.authority, cast.audio, name="second")
    assert cast.call("updateServerInfo", contentServerInfo=second.access()) == 0
    assert cast.call("next") == 0
    second.requests.expect(lambda request: request.method == "GET")
    assert [request.headers["authorization"] for request in second.requests] == [None, f"Bearer {second.token}"]


@pytest.mark.parametrize("app_id", ["zorev", "other"])
def test_a_file_url_leaks_nothing(rig, tmp_path, app_id):
    cast = Casting(rig, tmp_path, app_id)
    url = "file:///etc/passwd"
    access = {"serverUrl": url, "authInfo": {"headerAuth": "Bearer t", "oauthServerInfo": {"serverUrl": url}}}
    cast.load(contentServerInfo=access, queueServerInfo={"serverUrl": f"{url}?"})
    errors = wait_for(lambda: found if len(found := [p for p in cast.packets if "errorCode" in p]) == 2 else None)
    assert [error["details"]["subCode"] for error in errors] == [99, 99]
    assert "root:" not in json.dumps(cast.packets)


BODY_BOUND = 8 * 1024 * 1024
# The address sanitizer holds freed memory back, where the board's allocator gives it up.
FREE_AT_ONCE = {"ASAN_OPTIONS": "quarantine_size_mb=0:thread_local_quarantine_size_kb=0"}
# The thread sanitizer keeps shadow memory beside every byte that the program touches.
SHADOW_FACTOR = 4 if re.search(r"^ORVIK_SANITIZE:STRING=.*thread", (BUILD / "CMakeCache.txt").read_text(), re.M) else 1


def peak_growth(pid, action):
    """How far above its resident memory before `action` the program's peak went while it ran."""
    def kib(field):
        return int(re.search(rf"{field}:\s+(\d+)", Path(f"/proc/{pid}/status").read_text())[1])

    Path(f"/proc/{pid}/clear_refs").write_text("5")  # resets the peak
    before = kib("VmRSS")
    result = action()
    return (kib("VmHWM") - before) * 1024, result


FLOODS = [("queue", "/window", "notifyQueueServerError"), ("content", "/tracks", "notifyContentServerError")]


@pytest.mark.parametrize("server, path, error", FLOODS)
def test_an_endless_answer_fails_as_a_broken_transfer(rig, tmp_path, server, path, error):
    cast = Casting(rig, tmp_path, "zorev", daemon_env=FREE_AT_ONCE)
    getattr(cast, server).script(path, (200, cloud.Flood(100 * 1024 * 1024)))

    def fail():
        cast.load(contentServerInfo=cast.content.access())
        return cast.expect(error, errorCode=1012)

    growth, failure = peak_growth(cast.daemon.pid, fail)
    assert (failure["details"]["subCode"], failure["details"].get("description", "")) == (99, "")
    assert growth < 2 * BODY_BOUND * SHADOW_FACTOR
    assert "Response body longer than 8388608 bytes: transfer aborted." in cast.daemon.log
    play(cast)
    cast.expect_state("PLAYING")


def resident(pid):
    return int(re.search(r"VmRSS:\s+(\d+)", Path(f"/proc/{pid}/status").read_text())[1]) * 1024


def load_and_resolve(cast, app_token):
    """A load whose queue window and track are fetched and read; a new app token makes it switch tokens."""
    assert cast.result(cast.load(contentServerInfo=cast.content.access(app_token), autoplay=True)) == 0
    cast.packets.expect(lambda packet: "customData" in packet.get("mediaInfo", {}))


NEAR_BOUND = BODY_BOUND - 4096
# The memory that the program touches, and what the sanitizer keeps beside it: the thread sanitizer's shadow
# and metadata come to almost five times as much again, the address sanitizer's shadow to an eighth.
SANITIZED = re.search(r"^ORVIK_SANITIZE:STRING=(.*)$", (BUILD / "CMakeCache.txt").read_text(), re.M)[1]
TOUCHED_FACTOR = 6 if "thread" in SANITIZED else 9 / 8 if "address" in SANITIZED else 1
# The body is kept once; while the JSON library reads a long string it holds the raw token and the decoded
# text beside it, each in a buffer grown by doubling, and the value takes over the decoded one.
ANSWER_COPIES = 4
# The blocking client fetches tokens and tracks, the background one queue windows.
LARGE_ANSWERS = [("content", "/token"), ("content", "/tracks"), ("queue", "/window")]


@pytest.mark.parametrize("size", [NEAR_BOUND, BODY_BOUND // 2], ids=["near-bound", "half-bound"])
@pytest.mark.parametrize("server, path", LARGE_ANSWERS)
def test_a_large_answer_is_kept_once(rig, tmp_path, server, path, size):
    cast = Casting(rig, tmp_path, "zorev", daemon_env=FREE_AT_ONCE)
    # The first loads grow the heaps to what any load needs; later ones cost next to nothing more.
    for warming in ("first-app-secret", "second-app-secret"):
        load_and_resolve(cast, warming)
    getattr(cast, server).padding[path] = size

    growth, _ = peak_growth(cast.daemon.pid, lambda: load_and_resolve(cast, "third-app-secret"))
    assert len(getattr(cast, server).seen(path)) == 3
    assert growth <= ANSWER_COPIES * size * TOUCHED_FACTOR


def test_large_answers_in_a_row_leave_no_memory_behind(rig, tmp_path):
    cast = Casting(rig, tmp_path, "zorev", daemon_env=FREE_AT_ONCE)
    for server, path in LARGE_ANSWERS:
        getattr(cast, server).padding[path] = NEAR_BOUND
    before = resident(cast.daemon.pid)
    for number in range(5):
        load_and_resolve(cast, f"app-secret-{number}")
    assert [len(getattr(cast, server).seen(path)) for server, path in LARGE_ANSWERS] == [5, 5, 5]
    assert resident(cast.daemon.pid) - before < 16 * 2**20 * TOUCHED_FACTOR


# How long the device waits for a server that has accepted the connection.
SILENCE_LIMIT = 30


def exits_at_once(cast):
    """SIGINT ends the daemon cleanly within two seconds, whatever transfer it waits for."""
    signalled = time.monotonic()
    cast.daemon.signal(signal.SIGINT)
    assert cast.daemon.wait(timeout=2 * SILENCE_LIMIT) == 0
    assert time.monotonic() - signalled < 2


def test_a_silent_event_server_holds_back_neither_tracks_nor_exit(rig, tmp_path):
    cast = Casting(rig, tmp_path, "zorev", tracks=5, seconds=2.5)
    cast.events.answering.clear()
    play(cast)
    held = cast.events.requests.expect(lambda request: request.path == "/api/events")
    # Each track's end sends a batch; the fourth track's fetch must not wait for a worker that they hold.
    def four_heard():
        return cast.audio.tracks_in(cast.card.heard())[:4] == [0, 1, 2, 3]

    wait_for(four_heard, "the fourth track", 2 * SILENCE_LIMIT)
    assert time.monotonic() - held.time < SILENCE_LIMIT

    exits_at_once(cast)


def test_a_slow_event_server_still_gets_the_batch_that_ends_the_session(rig, tmp_path):
    cast = Casting(rig, tmp_path, "zorev")
    cast.events.delay = SILENCE_LIMIT / 6
    play(cast)
    cast.expect_state("PLAYING")
    assert cast.call("pause") == 0
    cast.events.next_batch()

    # The stop at exit ends the track while the pause's batch still waits for its answer.
    exits_at_once(cast)
    assert [s["endReason"] for s in payloads(cast.events.next_batch(), "playback_statistics")] == ["OTHER"]


@pytest.mark.parametrize("server", ["queue", "content"])
def test_a_silent_server_holds_back_no_exit(rig, tmp_path, server):
    cast = Casting(rig, tmp_path)
    silent = getattr(cast, server)
    silent.answering.clear()
    cast.load(contentServerInfo=cast.content.access())
    silent.requests.expect(lambda request: True)

    exits_at_once(cast)


def test_a_trace_log_holds_no_secrets(rig, tmp_path):
    cast = Casting(rig, tmp_path, "zorev")
    console("log-level 6")
    wait_for(lambda: cast.call("play") and "msg recv" in cast.daemon.log, "the trace")
    cast.content.script("/token", (200, {"refresh_token": "unusable-secret"}))
    play(cast)
    cast.expect("notifyContentServerError")
    assert cast.call("updateServerInfo", contentServerInfo=cast.content.access()) == 0
    cast.expect_state("PLAYING")
    assert cast.call("stop") == 0
    cast.events.next_batch()
    for service in ("playback", "queue"):
        console(f"dump {service} server")
    cast.daemon.wait_for_log("X-Key", count=len(cast.queue.requests) + 1)

    assert "token resp body=" in cast.daemon.log
    assert "-secret" not in cast.daemon.log and CREDENTIAL not in cast.daemon.log
