"""The daemon as a component on the bus: what it tells the player, and what it makes of the player's requests."""

import pytest

from rig import player as p
from rig.waiting import wait_for
from spotify import tracks
from spotify.playback_service import PAUSE_OR_RESUME, SEEK, TRANSITION
from spotify.speaker import PulledSpeaker
from spotify.wire import decode, encode

PAUSE_WORD, SEEK_WORD, SHUFFLE_WORD = 1, 3, 10  # the restriction words, by field number


@pytest.fixture
def play(pulled_speaker):
    """Starts the second of two tracks, in a state that forbids what `forbidden` names."""

    def start(*forbidden):
        service = pulled_speaker.service
        service.load([tracks.counter_flac(name, 20, compress=True) for name in ("first", "second")])
        service.machine.tracks[1].MergeFromString(encode({3: bytes(range(20)), 14: "Album", 15: "Artist"}))
        service.machine.states[1].MergeFromString(encode({6: dict.fromkeys(forbidden, 1)}))
        service.command(index=1)
        pulled_speaker.pull_frames(1000)
        return service

    return start


def test_becoming_active_starts_a_paused_playable_and_another_master_ends_it(play, player):
    play()
    members = [member for member, _ in player.calls if member in ("Master", "StartPlayback", "Pause", "Resume")]
    assert members == ["Master", "StartPlayback", "Pause", "Resume"]
    kind, uri, metadata, audio_format = next(args for member, args in player.calls if member == "StartPlayback")
    assert (kind, uri, metadata) == (p.SOCKET, "unix://@/tmp/spotifyconnect", {})
    assert (audio_format["sampling-rate"], audio_format["sink-buffer-ms"]) == (44100, 50)

    def properties():
        return {args[0].lower(): args[1] for member, args in list(player.calls) if member == "Set"}

    wait_for(lambda: "thumbnailuri" in properties(), "the metadata")
    assert properties()["thumbnailuri"] == "http://images.service.test/" + bytes(range(20)).hex()
    assert [properties()[name] for name in ("trackname", "albumname", "artistname")] == ["second", "Album", "Artist"]

    player.register("other").master()
    player.expect_call("Stop")


def test_previous_restarts_a_track_only_after_three_seconds(play, pulled_speaker, player):
    service = play()
    pulled_speaker.pull_frames(5 * tracks.RATE)
    player.answers["GetProgress"] = 3001
    player.request(p.PREVIOUS)
    assert service.expect_update(SEEK).status.position_ms == 0

    player.answers["GetProgress"] = 3000
    player.request(p.PREVIOUS)
    assert service.expect_update(TRANSITION).state.state_id == service.machine.states[0].state_id


def test_forbidden_requests_put_the_player_right(play, pulled_speaker, player, access_point):
    service = play(PAUSE_WORD, SEEK_WORD, SHUFFLE_WORD)
    player.calls.skip_past()
    player.request(p.PAUSE)
    player.request(p.SEEK, 15_000)
    assert 15_000 not in player.expect_call("SetProgressOffset")
    player.set_queue(Shuffle=True)
    assert player.expect_call("Shuffle") == (False,)

    player.set_queue(Repeat=2)
    assert decode(access_point.expect_request("POST", "/set_repeat").body)[1] == 2
    assert pulled_speaker.daemon.log.count("Denied") == 2
    assert not [update for update in service.updates if update.reason in (SEEK, PAUSE_OR_RESUME)]


def test_the_apps_volume_reaches_the_amplifier_and_a_lockup_is_worked_around(play, player, platform, access_point):
    play()
    access_point.push("set_volume", encode({3: 65535}))
    wait_for(lambda: (100, "spotifyconnect") in platform.calls("SetVolume"), "the volume")

    player.calls.skip_past()
    player.emit("Warning", "s", "orvik-alsa-lockup")
    player.expect_call("Pause")
    player.expect_call("Resume")


def test_the_model_without_a_volume_control_uses_the_players(rig, access_point, platform, player):
    platform.store("Model", "s", "ovi-4ra")
    speaker = PulledSpeaker(rig, access_point, platform, player)
    speaker.service.load([tracks.counter_flac("only", 20, compress=True)])
    speaker.service.command(index=0)
    speaker.pull_frames(1000)
    access_point.push("set_volume", encode({3: 40 * 655}))
    assert player.expect_call("SetSoftVolume") == (40,)
    assert not platform.calls("SetVolume")


def test_a_restarted_player_gets_its_master_back(rig, play, player):
    play()
    player.quit()
    successor = rig.start_scripted_player()
    assert successor.expect_call("Register") == ("spotifyconnect", False, 111)
    successor.expect_call("Master")
