"""Realtime audio, mostly by the older path: ANNOUNCE, SETUP, RECORD."""

import socket
from pathlib import Path

import numpy as np
import pytest

from airplay import media
from airplay.clocks import SECOND, Grandmaster, TimingServer, udp_socket
from airplay.device import Device
from airplay.sender import AAC, ALAC, L16, LegacySender, PairedSender, alac_attributes
from rig import audio
from rig.network import DEVICE_IP
from rig.waiting import wait_for

PACKETS = 100
SIGNAL = media.noise(352 * PACKETS)
# Long enough for a busy machine to get from announcing the audio to pulling it.
LEAD = 5
# A sender that stands for a computer of its own, which this machine's load does not slow down: a real-time
# sender that falls behind its own announcements is heard late, in pieces.
_OTHER_MACHINE = ["nice", "-n", "-15"]


def hear(device, sender, stream, first=0):
    stream.announce(first, sender.clock.now() + LEAD * SECOND)
    return audio.without_silence(device.listen(LEAD + 4))


@pytest.mark.parametrize("attributes, encode", [(L16, media.l16), (ALAC, media.verbatim_alac)], ids=["l16", "alac"])
def test_a_known_signal_arrives_bit_for_bit(rig, attributes, encode):
    device = Device(rig)
    sender = LegacySender(device)
    stream = sender.start(attributes)

    assert device.player.master() == "airplay"
    kind, uri, metadata, form = device.player.expect_call("StartPlayback")
    assert (kind, uri, metadata["track-name"]) == (5, "unix://@/tmp/airplay", "AirPlay Audio")
    assert (form["sampling-rate"], form["bits-per-sample"], form["channels"], form["sink-buffer-ms"]) == (
        44100,
        16,
        2,
        150,
    )
    stream.send(stream.pack(encode(SIGNAL)).values())
    assert np.array_equal(hear(device, sender, stream), SIGNAL)

    sender.request("TEARDOWN")
    device.player.expect_call("Stop")
    assert "0 lost, 0 unrecovered, 0 late" in device.program.log


def test_long_compressed_packets_decode(rig, tmp_path):
    device = Device(rig)
    sender = LegacySender(device)
    stream = sender.start(alac_attributes(4096), frames_per_packet=4096)
    stream.send(stream.pack(media.alac(SIGNAL, tmp_path)).values())
    assert np.array_equal(hear(device, sender, stream), SIGNAL)

    sender.request("TEARDOWN")
    packets, reference = media.aac(SIGNAL, tmp_path)
    stream = sender.start(AAC, frames_per_packet=1024)
    stream.send(stream.pack(packets).values())
    assert abs(len(hear(device, sender, stream)) - len(reference)) < 2048


def test_audio_is_due_at_the_announced_time_plus_the_latency(rig):
    device = Device(rig)
    sender = LegacySender(device)
    stream = sender.start(L16)
    stream.send(stream.pack(media.l16(SIGNAL)).values())
    due = sender.clock.now() + LEAD * SECOND
    stream.announce(0, due)

    before = sender.clock.now()
    heard = device.listen(LEAD + 2)
    after = sender.clock.now()
    silence = audio.find(SIGNAL, heard) - stream.LATENCY
    pulled_at = due - silence * SECOND // 44100 - 150_000_000
    assert before - 20_000_000 < pulled_at < after + 20_000_000


def test_resending_restores_what_a_bad_network_drops_reorders_and_repeats(rig):
    device = Device(rig)
    sender = PairedSender(device)
    stream = sender.start().add_realtime_stream()
    packets = stream.pack(media.verbatim_alac(SIGNAL))
    assert stream.sequence(5) == 65535 and len(packets[5]) > 1440

    order = [0, 1, 2, 3, 8, 8, 9, 11, 10, 3, *range(12, 40), *range(70, PACKETS)]
    stream.send(packets[number] for number in order)
    assert np.array_equal(hear(device, sender, stream), SIGNAL)
    assert set(stream.resent) - {10} == {*range(4, 8), *range(40, 70)}


def test_a_flush_discards_the_old_audio(rig):
    device = Device(rig)
    sender = LegacySender(device)
    stream = sender.start(L16)
    old = list(stream.pack(media.l16(media.noise(352 * 20, seed=2))).values())
    stream.send(old[:10])
    stream.announce(0, sender.clock.now() + LEAD * SECOND)
    device.listen(0.01)

    sender.flush(stream, 20)
    stream.send([*old[10:], *stream.pack(media.l16(SIGNAL)).values()])
    assert np.array_equal(hear(device, sender, stream, first=20), SIGNAL)


def test_a_ptp_announcement_anchors_a_realtime_stream(rig):
    device = Device(rig)
    sender = PairedSender(device, Grandmaster())
    stream = sender.start().add_realtime_stream()
    stream.send(stream.pack(media.verbatim_alac(SIGNAL)).values())
    sender.wait_until_synchronised()

    stream.announce_ptp(0, sender.clock.now() + 10 * SECOND, sender.clock.timeline)
    device.program.wait_for_log("Possible bad anchor time")
    stream.announce_ptp(-125 * LEAD, sender.clock.now(), sender.clock.timeline)
    device.program.wait_for_log("SetRateAndAnchorTime inRate 1")
    sender.request("OPTIONS")
    assert np.array_equal(audio.without_silence(device.listen(LEAD + 4)), SIGNAL)


def test_another_host_cannot_inject_audio(rig):
    device = Device(rig)
    sender = LegacySender(device)
    stream = sender.start(L16)
    rig.run_peer("ip", "address", "add", "10.77.0.9/24", "dev", "eno0")
    forged, *genuine = stream.pack(media.l16(SIGNAL)).values()
    udp_socket(address="10.77.0.9").sendto(forged, (DEVICE_IP, stream.data_port))
    stream.send(genuine)
    assert np.array_equal(hear(device, sender, stream), SIGNAL[352:])


def test_a_fast_sender_is_heard_through_the_real_player(rig):
    device = Device(rig, real_player=True)
    sender = LegacySender(device, TimingServer(ppm=100))
    stream = sender.start(ALAC)
    device.player.wait_for_master("airplay")
    stream.play(media.verbatim_alac(audio.tone(1000, 8)), sender.clock)
    assert audio.pitch(device.card.wait_for_sound(4 * 44100)) == pytest.approx(1000, abs=10)


def test_pipewire_plays_to_it(rig, tmp_path):
    device = Device(rig, real_player=True)
    env = {"XDG_RUNTIME_DIR": tmp_path, "HOME": tmp_path}
    configuration = Path(__file__).with_name("pipewire.conf")
    server = rig.start_peer(*_OTHER_MACHINE, "pipewire", "-c", configuration, env=env, name="pipewire")
    server.wait_until((tmp_path / "pipewire-0").exists, "its socket")
    file = audio.write_wav(tmp_path / "tone.wav", audio.tone(1000, 60))
    properties = "{ node.name = tone adapter.auto-port-config = { mode = dsp } }"
    playback = ["pw-cat", "--playback", "--target", "0", "-P", properties, file]
    rig.start_peer(*_OTHER_MACHINE, *playback, env=env, name="pw-cat")
    for side in ("FL", "FR"):
        ports = (f"tone:output_{side}", f"raop:playback_{side}")
        wait_for(lambda: rig.run_peer("pw-link", *ports, env=env, check=False).returncode == 0, "the ports")

    device.player.wait_for_master("airplay")
    assert audio.pitch(device.card.wait_for_sound(2 * 44100)) == pytest.approx(1000, abs=10)


def test_requests_out_of_turn_or_of_the_wrong_kind_are_refused(rig):
    sender = LegacySender(Device(rig))
    sdp, transport = sender.describe(L16), "RTP/AVP/UDP;control_port=6001;timing_port=6002"
    steps = [
        ("RECORD", {}, b"", 455),
        ("SETUP", {"Transport": transport}, b"", 455),
        ("PAUSE", {}, b"", 501),
        ("ANNOUNCE", {"Content-Type": "text/plain"}, sdp, 406),
        ("ANNOUNCE", {"Content-Type": "application/sdp"}, sdp + b"a=aesiv:AAAA\r\n", 406),
        ("ANNOUNCE", {"Content-Type": "application/sdp"}, sdp, 200),
        ("ANNOUNCE", {"Content-Type": "application/sdp"}, sdp, 455),
        ("SETUP", {}, b"", 400),
        ("SETUP", {"Transport": "RTP/AVP/TCP;unicast"}, b"", 456),
        ("SETUP", {"Transport": transport}, b"", 520),  # Nobody listens on the timing port.
        ("FLUSH", {}, b"", 455),
        ("TEARDOWN", {}, b"", 200),
        ("SETUP", {"Content-Type": "application/x-apple-binary-plist"}, b"", 466),
    ]
    for method, headers, body, status in steps:
        sender.request(method, headers=headers, body=body, expect=status)


def test_a_new_sender_takes_over_and_a_lost_link_ends_the_session(rig):
    device = Device(rig)
    first = LegacySender(device)
    first.start(L16)
    LegacySender(device).start(L16)
    assert first.connection.socket.recv(1, socket.MSG_WAITALL) == b""

    rig.run_peer("ip", "link", "set", "eno0", "down")
    device.program.wait_for_log("### Interface eno0 is not running; killing session.")
    device.program.wait_for_log("Main audio torn down", count=2)
