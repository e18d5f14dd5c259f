"""Buffered audio: transient pairing, encrypted SETUP, PTP, anchors."""

import os
import threading
from pathlib import Path

import numpy as np
import pytest

from airplay import media
from airplay.clocks import SECOND, Grandmaster, TimingServer, announce_body, ptp_message, udp_socket
from airplay.device import Device
from airplay.sender import AAC_44100, ALAC_44100_24, PairedSender
from rig import audio
from rig.network import DEVICE_IP
from rig import player as p

SIGNAL = media.noise(352 * 100)
# Long enough for a busy machine to get from setting the anchor to pulling the audio.
LEAD = 5


def start(rig, clock=Grandmaster, **stream_options):
    device = Device(rig)
    sender = PairedSender(device, clock())
    stream = sender.start().add_buffered_stream(**stream_options)
    sender.wait_until_synchronised()
    return device, sender, stream


def hear(device, sender, stream, first=0, seconds=2, bits=16):
    sender.anchor(stream.rtp_time(first), sender.clock.now() + LEAD * SECOND)
    return device.listen(LEAD + seconds, bits)


def without_packets(frames, first, end):
    result = frames.copy()
    result[352 * first : 352 * end] = 0
    return result


@pytest.mark.parametrize("bits, options", [(16, {}), (24, {"audioFormat": ALAC_44100_24})], ids=["16", "24"])
def test_alac_is_bit_exact(rig, tmp_path, bits, options):
    device, sender, stream = start(rig, spf=4096, **options)
    signal = media.noise(50_000, bits)
    stream.send(stream.pack(media.alac(signal, tmp_path, bits)).values())
    assert np.array_equal(audio.without_silence(hear(device, sender, stream, bits=bits)), signal)
    assert sender.feedback() == {"streams": [{"type": 103, "sr": 44100.0}]}


def test_aac_matches_another_decoder(rig, tmp_path):
    device, sender, stream = start(rig, ct=4, audioFormat=AAC_44100, spf=1024)
    packets, reference = media.aac(SIGNAL, tmp_path)
    stream.send(stream.pack(packets).values())
    heard = hear(device, sender, stream)

    wanted = reference[2048:-2048]
    near = heard.any(axis=1).argmax()
    errors = (np.abs(heard[at : at + len(wanted)] - wanted).max() for at in range(near, near + 4096))
    assert min(errors) <= 2


def test_the_anchor_places_the_audio_on_the_grandmasters_timeline(rig):
    device, sender, stream = start(rig)
    stream.send(stream.pack(media.verbatim_alac(SIGNAL)).values())
    due = sender.clock.now() + LEAD * SECOND
    sender.anchor(stream.rtp_time(0), due, timeline=1, expect=400)
    sender.anchor(stream.rtp_time(0), due)

    before = sender.clock.now()
    heard = device.listen(LEAD + 2)
    after = sender.clock.now()
    pulled_at = due - audio.find(SIGNAL, heard) * SECOND // 44100 - 150_000_000
    assert before - 100_000_000 < pulled_at < after + 100_000_000


def test_rate_zero_is_silent_and_keeps_the_audio(rig):
    device, sender, stream = start(rig)
    stream.send(stream.pack(media.verbatim_alac(SIGNAL)).values())
    sender.anchor(stream.rtp_time(0), sender.clock.now() + SECOND)
    assert device.player.expect_call("NotifyPlaybackState") == (p.PLAYING,)
    sender.request("SETRATEANCHORTIME", plist={"rate": 0})
    assert device.player.expect_call("NotifyPlaybackState") == (p.PAUSED,)
    assert not device.listen(3).any()
    assert audio.find(SIGNAL, hear(device, sender, stream)) is not None


def test_a_ranged_flush_removes_exactly_its_range(rig):
    device, sender, stream = start(rig)
    stream.send(stream.pack(media.verbatim_alac(SIGNAL)).values())
    sender.flush(stream, 30, start=3)
    assert audio.find(without_packets(SIGNAL, 3, 30), hear(device, sender, stream)) is not None


def test_a_forged_or_oversized_packet_costs_only_itself(rig):
    device, sender, stream = start(rig)
    packets = stream.pack(media.verbatim_alac(SIGNAL))
    packets[10] = packets[10][:-9] + bytes([packets[10][-9] ^ 1]) + packets[10][-8:]
    packets[20] += bytes(3000)
    stream.send(packets.values())
    expected = without_packets(without_packets(SIGNAL, 10, 11), 20, 21)
    assert audio.find(expected, hear(device, sender, stream)) is not None

    stream.socket.sendall(b"\x00\x01")
    assert stream.socket.recv(1) == b""


def test_playback_survives_several_ring_wraps_with_seeks(rig):
    device, sender, stream = start(rig)
    # Each track is more than half the ring, so the sender is held back until a seek makes room.
    track = media.noise(352 * 3500)
    payloads = media.verbatim_alac(track)
    stream.send(stream.pack(payloads).values())
    for first in range(0, 6 * 3500, 3500):
        sending = threading.Thread(target=stream.send, args=[stream.pack(payloads).values()])
        sending.start()
        sender.flush(stream, first + 3000)
        heard = audio.without_silence(hear(device, sender, stream, first + 3000))
        assert len(heard) > 44100 and np.array_equal(heard, track[352 * 3000 :][: len(heard)])
        sender.flush(stream, first + 3500)
        sending.join()


def test_a_stream_set_up_before_record_plays_with_its_own_key(rig):
    device = Device(rig)
    sender = PairedSender(device, TimingServer())
    sender.set_up()
    stream = sender.add_buffered_stream(shk=bytes(range(32)))
    sender.record()
    sender.request("RECORD")
    stream.send(stream.pack(media.verbatim_alac(SIGNAL)).values())
    assert audio.find(SIGNAL, hear(device, sender, stream)) is not None

    sender.request("TEARDOWN", plist={"streams": [{"type": 103}]})
    device.player.expect_call("Stop")
    stream = sender.add_buffered_stream()
    stream.send(stream.pack(media.verbatim_alac(SIGNAL)).values())
    assert audio.find(SIGNAL, hear(device, sender, stream)) is not None


def test_a_peer_announcing_ever_new_clocks_costs_no_more_memory_or_time_as_it_goes_on(rig):
    device, sender, _ = start(rig)
    flood, threads = udp_socket(), Path(f"/proc/{device.program.pid}/task")
    receiving = next(task / "stat" for task in threads.iterdir() if (task / "comm").read_text() == "ptp-receive\n")

    def cost():
        """The anonymous memory of raopd in KiB, and the CPU time of its PTP receive thread in s."""
        status = Path(f"/proc/{device.program.pid}/status").read_text()
        ticks = receiving.read_text().rsplit(")", 1)[1].split()[11:13]
        return int(status.split("RssAnon:")[1].split()[0]), sum(map(int, ticks)) / os.sysconf("SC_CLK_TCK")

    costs = [cost()]
    for batch in range(4):
        for first in range(batch * 10_000, (batch + 1) * 10_000, 50):
            for clock in range(first, first + 50):
                identity = 0x0100_00FF_FE00_0000 + clock
                flood.sendto(ptp_message(11, identity, 0, 5, announce_body(identity, 250), 0), (DEVICE_IP, 320))
            device.wait_until_read("udp6", 320)
        costs.append(cost())

    memory = [after[0] - before[0] for before, after in zip(costs, costs[1:])]
    time = [after[1] - before[1] for before, after in zip(costs, costs[1:])]
    print(f"per 10,000 Announces: {memory} KiB, {time} s")
    assert costs[4][0] - costs[2][0] < 1024, memory
    assert time[3] < 2 * time[0] + 0.1, time
    sender.clock.answered.skip_past()
    sender.wait_until_synchronised()
