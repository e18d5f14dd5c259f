"""raopd's rows: the RTSP port, the PTP ports, and the ports that a session opens."""

import os
import random
import re
import socket
import struct
import threading
import time
from pathlib import Path
from unittest import mock

import numpy as np

from airplay import media
from airplay.clocks import SECOND, Grandmaster, TimingServer, announce_body, ptp_message, udp_socket
from airplay.device import PORT as RTSP_PORT, Device
from airplay.rtsp import RtspConnection
from airplay.sender import L16, MEDIA_REMOTE, LegacySender, PairedSender
from airplay.streams import BufferedStream
from hostile import peers
from hostile.peers import MIB
from hostile.rows import MACHINE_CEILING, PROMPT, FLOODING_HOST, Target, Row, ended, asked, crowd
from rig import audio, network


_OPTIONS = b"OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n"


def start_raopd(rig, source):
    device = Device(rig)
    rig.wait_for_port(device.program, RTSP_PORT)
    address = (network.DEVICE_IP, RTSP_PORT)

    def answered():
        return peers.exchange(address, _OPTIONS, source)[:12] == b"RTSP/1.0 200"

    return Target(device.program, address, answered, device=device)


def raopd_relay_unread(target, growth):
    """A remote control relays commands of 1 MiB to the playing sender, which has stopped reading its event channel."""
    remote = PairedSender(target.device).start(isRemoteControlOnly=True, timingProtocol="None")
    master = PairedSender(target.device).start()
    relay = {"type": 130, "clientTypeUUID": MEDIA_REMOTE, "clientUUID": "phone"}
    stream_id = remote.request("SETUP", plist={"streams": [relay]}).plist["streams"][0]["streamID"]
    master.events.expect(lambda event: event.get("type") == "remoteConrolSessionCreate")
    master.deaf.set()
    command = {"X-Apple-StreamID": stream_id}
    relayed = 0
    while relayed < 200 and growth() < MACHINE_CEILING:
        answer = remote.connection.request("POST", "/command", command, plist={"params": {"data": bytes(MIB)}})
        if answer.status != 200:
            break
        relayed += 1
    figures = {"commands relayed": relayed, "hostile link ended": ended(target, master.event_channel.socket, growth)}
    return {**figures, "answered after": peers.first_answer(target.answered, PROMPT)}


# Long enough for several of the device's sync time-outs, and for the audio to be anchored and pulled within it.
_RAOPD_FLOOD_SECONDS = 30
_RAOPD_PACKETS = 100
_RAOPD_SIGNAL = media.noise(352 * _RAOPD_PACKETS)
# From the anchor to the pull, on a busy machine.
_RAOPD_LEAD = 5
# Processes that flood at once: together more than one thread of the device can read on this machine.
_RAOPD_FLOODERS = 3


def _ptp_flood_payloads():
    """PTP messages of clocks that would outrank the sender's, on both ports' kinds, and junk of several sizes."""
    payloads = []
    for clock in range(8):
        identity = 0x0200_00FF_FE00_0000 + clock
        timestamp = struct.pack(">HII", 0, clock, 0)
        payloads += [
            ptp_message(11, identity, clock, 5, announce_body(identity, 0), 0),
            ptp_message(0, identity, clock, 0, timestamp, -3),
            ptp_message(8, identity, clock, 2, timestamp + bytes.fromhex("0003001c0080c2000001") + bytes(22), -3),
            ptp_message(9, identity, clock, 3, timestamp + struct.pack(">QH", identity, 1), -3),
        ]
    return payloads + [os.urandom(size) for size in (1, 34, 44, 64, 1400)]


def _thread_seconds(pid, name):
    """The CPU time of the program's thread of that name."""
    for task in Path(f"/proc/{pid}/task").iterdir():
        if (task / "comm").read_text() == f"{name}\n":
            ticks = (task / "stat").read_text().rsplit(")", 1)[1].split()[11:13]
            return sum(map(int, ticks)) / os.sysconf("SC_CLK_TCK")
    return 0.0


def _frames_heard(heard, signal):
    """How many of the signal's frames were heard, each in its place, once the silence before it is left out."""
    heard = audio.without_silence(heard)[: len(signal)]
    return int((heard == signal[: len(heard)]).all(axis=1).sum())


def raopd_ptp_flood(target, growth):
    """During a session timed by PTP, another host floods both PTP ports with the messages of clocks that would
    outrank the sender's, and with junk; the device must keep following the sender's clock, and play every frame."""
    device = target.device
    sender = PairedSender(device, Grandmaster())
    stream = sender.start().add_buffered_stream()
    sender.wait_until_synchronised()
    stream.send(stream.pack(media.verbatim_alac(_RAOPD_SIGNAL)).values())
    host = peers.add_peer_address(FLOODING_HOST)
    ports = [(network.DEVICE_IP, 319), (network.DEVICE_IP, 320)]
    cpu = _thread_seconds(device.program.pid, "ptp-receive")
    floods = [peers.ProcessFlood(host, ports, _ptp_flood_payloads(), _RAOPD_FLOOD_SECONDS) for _ in range(_RAOPD_FLOODERS)]
    asked = len(sender.clock.answered)
    started = time.monotonic()
    # The device keeps asking the sender's clock for its time: it has not lost it to the flood.
    followed = peers.first_answer(lambda: len(sender.clock.answered) - asked >= 40, 15)
    answered_after = peers.first_answer(target.answered, PROMPT)
    try:
        sender.anchor(stream.rtp_time(0), sender.clock.now() + _RAOPD_LEAD * SECOND)
        anchored = True
    except AssertionError:  # refused: the device no longer follows the sender's timeline
        anchored = False
    heard = _frames_heard(device.listen(_RAOPD_LEAD + 3), _RAOPD_SIGNAL) if anchored else 0
    flooding = time.monotonic() - started
    return {
        "datagrams sent": sum(flood.sent() for flood in floods),
        "flood lasted past the audio": flooding < _RAOPD_FLOOD_SECONDS,
        "delay requests answered, s to 40": followed,
        "sender's clock followed": followed is not None,
        "ptp-receive CPU s": round(_thread_seconds(device.program.pid, "ptp-receive") - cpu, 1),
        "anchor taken": anchored,
        "frames heard": heard,
        "every frame heard": heard == len(_RAOPD_SIGNAL),
        "answered after": answered_after,
    }


def raopd_session_ports_flood(target, growth):
    """During a paired session with realtime audio and NTP-style timing, another host floods every UDP port of the
    session (data, control and timing) with RTP-looking datagrams and junk; every frame must be heard."""
    device = target.device
    sender = PairedSender(device, TimingServer())
    stream = sender.start().add_realtime_stream()
    ports = sorted(port for address, port in peers.udp_addresses(device.program.pid) if address != "127.0.0.1")
    rtp_looking = [struct.pack(">BBHII", 0x80, kind, sequence, sequence * 352, 0x5EED) + bytes(16)
                   for kind in (0x60, 0xE0, 0xD4, 0xD6, 0xD2) for sequence in (0, 1000, 40000)]  # fmt: skip
    payloads = rtp_looking + [os.urandom(size) for size in (1, 12, 44, 1400)]
    host, targets = peers.add_peer_address(FLOODING_HOST), [(network.DEVICE_IP, port) for port in ports]
    floods = [peers.ProcessFlood(host, targets, payloads, _RAOPD_FLOOD_SECONDS) for _ in range(_RAOPD_FLOODERS)]
    started = time.monotonic()
    answered_after = peers.first_answer(target.answered, PROMPT)
    stream.send(stream.pack(media.verbatim_alac(_RAOPD_SIGNAL)).values())
    stream.announce(0, sender.clock.now() + _RAOPD_LEAD * SECOND)
    heard = _frames_heard(device.listen(_RAOPD_LEAD + 4), _RAOPD_SIGNAL)
    flooding = time.monotonic() - started
    return {
        "ports flooded": len(ports),
        "datagrams sent": sum(flood.sent() for flood in floods),
        "flood lasted past the audio": flooding < _RAOPD_FLOOD_SECONDS,
        "frames heard": heard,
        "every frame heard": heard == len(_RAOPD_SIGNAL),
        "answered after": answered_after,
    }


# Connections that another host makes to each of a session's TCP ports before the sender does: fewer than the
# listener's backlog, so that the sender's own still finds room when the device is slow to take them.
_RAOPD_KNOCKS = 100
# What a sender writes first: a buffered packet's length and an RTSP request, which is what the events would carry.
_RAOPD_KNOCK = b"\x00\x10" + bytes(14) + b"POST /command RTSP/1.0\r\nCSeq: 1\r\nContent-Length: 0\r\n\r\n"


def _closed_by_the_far_end(link):
    link.setblocking(False)
    try:
        return link.recv(1) == b""
    except BlockingIOError:
        return False
    except ConnectionResetError:
        return True


def raopd_others_first_at_a_sessions_tcp_ports(target, growth):
    """Before the sender reaches each TCP port that a paired session opens for it (its event channel, its buffered
    audio), another host has connected to it again and again and written what a sender would; the sender must be
    the one taken, every frame must be heard, and the device must close every one of the other host's links."""
    device = target.device
    host = peers.add_peer_address(FLOODING_HOST)
    knocked = {}

    def knock(port):
        links = [socket.create_connection((network.DEVICE_IP, port), PROMPT, (host, 0)) for _ in range(_RAOPD_KNOCKS)]
        for link in links:
            link.sendall(_RAOPD_KNOCK)
        knocked[port] = links

    connect_rtsp, connect_audio = RtspConnection.connect, BufferedStream.connect

    def rtsp_after_a_knock(host_ip, port):
        if port != RTSP_PORT:
            knock(port)
        return connect_rtsp(host_ip, port)

    def audio_after_a_knock(stream, port):
        knock(port)
        connect_audio(stream, port)

    sender = PairedSender(device, TimingServer())
    with (
        mock.patch.object(RtspConnection, "connect", staticmethod(rtsp_after_a_knock)),
        mock.patch.object(BufferedStream, "connect", audio_after_a_knock),
    ):
        stream = sender.start().add_buffered_stream()
    answered_after = peers.first_answer(target.answered, PROMPT)
    stream.send(stream.pack(media.verbatim_alac(_RAOPD_SIGNAL)).values())
    sender.anchor(stream.rtp_time(0), sender.clock.now() + _RAOPD_LEAD * SECOND)
    heard = _frames_heard(device.listen(_RAOPD_LEAD + 3), _RAOPD_SIGNAL)
    links = [link for port_links in knocked.values() for link in port_links]
    peers.first_answer(lambda: all(map(_closed_by_the_far_end, links)), PROMPT)
    left_open = sum(not _closed_by_the_far_end(link) for link in links)
    for link in links:
        link.close()
    return {
        "ports knocked on": len(knocked),
        "frames heard": heard,
        "every frame heard": heard == len(_RAOPD_SIGNAL),
        "other host's links left open": left_open,
        "every other link closed": left_open == 0,
        "answered after": answered_after,
    }


_SESSION_PACKETS = 100
_JUNK_PER_SECOND = 10
_STRAYS_COUNTED = re.compile(r"Dropped stray packet .*; (\d+) in all")


def junk_datagrams(seed):
    """RTP- and RTCP-looking datagrams whose sequence numbers lie far from any that a session's sender has used."""
    rng = random.Random(seed)
    while True:
        rtp = struct.pack(">BBHII", 0x80, 0x60, rng.randrange(20000, 40000), rng.getrandbits(32), 0x5EED)
        rtp += rng.randbytes(1408)
        yield rtp
        yield b"\x80\xd6\x00\x01" + rtp  # a resent packet
        yield struct.pack(">BBH", 0x90, 212, 4) + rng.randbytes(16)  # a time announcement
        yield struct.pack(">BBH", 0x80, 211, 7) + rng.randbytes(28)  # a timing response


def forged_runs(seed):
    """Three RTP packets back to back with sequence numbers in a row, as a sender that moves on would send them."""
    rng = random.Random(seed)
    while True:
        first, ts = rng.randrange(20000, 40000), rng.getrandbits(32)
        header = (struct.pack(">BBHII", 0x80, 0x60, first + n, ts + 352 * n, 0x5EED) for n in range(3))
        yield [packet + rng.randbytes(1408) for packet in header]


def raopd_junk_during_a_session(port, address=None, paired=False, forged=False):
    """Ten junk datagrams a second to one port of a session (legacy, or with `paired` a realtime stream of the newer
    kind), from the sender's address but another port, or from another host, while the sender sends a counted
    signal; all of it must be heard. With `forged`, ten runs of three packets in a row instead, once the stream
    plays: before its first packet nothing tells the sender's port from another."""

    def probe(target, _growth):
        source = peers.add_peer_address(address) if address else network.PEER_IP
        signal = media.noise(352 * _SESSION_PACKETS)
        if paired:
            sender = PairedSender(target.device).start()
            stream, payloads = sender.add_realtime_stream(), media.verbatim_alac(signal)
            destination = (network.DEVICE_IP, {"server": stream.data_port}[port])
        else:
            sender = LegacySender(target.device)
            stream, payloads = sender.start(L16), media.l16(signal)
            destination = (network.DEVICE_IP, sender.ports[port])
        stop = threading.Event()

        def send_junk():
            bursts = forged_runs(port) if forged else ([datagram] for datagram in junk_datagrams(port))
            if forged and stop.wait(_SESSION_PACKETS / 4 * 0.02):
                return
            with udp_socket(address=source) as junk:
                for burst in bursts:
                    for datagram in burst:
                        junk.sendto(datagram, destination)
                    if stop.wait(1 / _JUNK_PER_SECOND):
                        return

        sending = threading.Thread(target=send_junk)
        sending.start()
        try:
            for packet in stream.pack(payloads).values():
                stream.send([packet])
                time.sleep(0.02)  # about as long as the packets take, so that the junk comes between them
            stream.announce(0, sender.clock.now() + 5 * SECOND)
            heard = audio.without_silence(target.device.listen(9))
        finally:
            stop.set()
            sending.join()
        found = audio.to_pcm(heard, 32)
        pieces = (signal[at : at + 352] for at in range(0, len(signal), 352))
        strays = int(([0] + _STRAYS_COUNTED.findall(target.program.log))[-1])
        figures = {
            "frames heard": sum(len(piece) for piece in pieces if audio.to_pcm(piece, 32) in found),
            "all heard, bit for bit": np.array_equal(heard, signal),
            "strays counted": strays,
            "answered after": peers.first_answer(target.answered, PROMPT),
        }
        if port == "server" and not address:  # what reaches the stream's socket is dropped, and counted
            figures["junk counted as strays"] = strays > 0
        return figures

    return probe


# The header deadline of an RTSP connection, past which a trickling one is closed.
_RTSP_HEADER_DEADLINE = 10


TARGETS = {
    "raopd": start_raopd,
}

ROWS = [
    Row("raopd", "2000 trickling", crowd(b"OPTIONS * RTSP/1.0\r\n", _RTSP_HEADER_DEADLINE + PROMPT, 25)),
    Row("raopd", "2000 silent", crowd(None, _RTSP_HEADER_DEADLINE + PROMPT, 25)),
    Row("raopd", "relayed commands never read", raopd_relay_unread),
    Row("raopd", "another host floods the PTP ports", raopd_ptp_flood),
    Row("raopd", "another host floods a session's ports", raopd_session_ports_flood),
    Row("raopd", "another host is first at a session's TCP ports", raopd_others_first_at_a_sessions_tcp_ports),
    Row("raopd", "junk to a session's data port, from the sender's address", raopd_junk_during_a_session("server")),
    Row("raopd", "packets in a row to a session's data port, from the sender's address",
        raopd_junk_during_a_session("server", forged=True)),
    Row("raopd", "junk to a session's data port, from another host", raopd_junk_during_a_session("server", "10.77.0.30")),
    Row("raopd", "junk to a session's control port", raopd_junk_during_a_session("control")),
    Row("raopd", "junk to a session's timing port", raopd_junk_during_a_session("timing")),
    Row("raopd", "junk to a paired session's data port", raopd_junk_during_a_session("server", paired=True)),
]
