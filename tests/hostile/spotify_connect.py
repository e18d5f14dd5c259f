"""spotify-connectd's rows: the ZeroConf end point, and its mDNS responder while a track plays."""

import socket
import subprocess
import sys
import threading
import time

import dns.exception
import dns.message
import numpy as np

from hostile import peers
from hostile.rows import PROMPT, Target, Row, crowd
from rig import audio, network
from spotify import daemon as spotify, tracks as spotify_tracks
from spotify.access_point import AccessPoint
from spotify.app import PORT as ZEROCONF_PORT
from spotify.speaker import PulledSpeaker


_GET_INFO = b"GET /zc?action=getInfo HTTP/1.1\r\nHost: orvik\r\n\r\n"


def start_zeroconf(rig, source):
    access_point = AccessPoint(rig)
    rig.start_platform(hostname="Kitchen")
    rig.start_scripted_player()
    program = spotify.start_daemon(rig, access_point)
    rig.wait_for_port(program, ZEROCONF_PORT)
    address = (network.DEVICE_IP, ZEROCONF_PORT)
    return Target(program, address, lambda: peers.exchange(address, _GET_INFO, source)[:12] == b"HTTP/1.1 200")


def start_spotify_speaker(rig, source):
    """Logged in, with the scripted player, so that the row pulls the samples itself."""
    access_point = AccessPoint(rig)
    platform = rig.start_platform(hostname="Kitchen")
    speaker = PulledSpeaker(rig, access_point, platform, rig.start_scripted_player())
    address = (network.DEVICE_IP, ZEROCONF_PORT)
    return Target(
        speaker.daemon,
        address,
        lambda: peers.exchange(address, _GET_INFO, source)[:12] == b"HTTP/1.1 200",
        speaker=speaker,
    )


_MDNS_GROUP = ("224.0.0.251", 5353)
_SPOTIFY_SERVICE = "_spotify-connect._tcp.local."
# What the desk saw stall the music: three senders on one address, about 330,000 queries a second in all.
_FLOOD_SENDERS = 3
_FLOOD_SECONDS = 15
_FLOOD_MOST_PER_SENDER = 10_000_000
# Sends a query to the group as fast as it can for a while; prints how many it sent.
_FLOOD = """
import socket, sys, time
query, seconds, most = bytes.fromhex(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3])
sender = socket.socket(type=socket.SOCK_DGRAM)
sender.bind((sys.argv[4], 0))
sender.setblocking(False)
sender.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_LOOP, 0)
sent, deadline = 0, time.monotonic() + seconds
while sent < most and time.monotonic() < deadline:
    for _ in range(1000):
        try:
            sender.sendto(query, ("224.0.0.251", 5353))
            sent += 1
        except OSError:
            pass
print(sent)
"""
# Counts the device's datagrams to the group for a while; prints the count.
_GROUP_COUNTER = """
import socket, sys, time
group = socket.socket(type=socket.SOCK_DGRAM)
group.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
group.bind(("224.0.0.251", 5353))
membership = socket.inet_aton("224.0.0.251") + socket.inet_aton(sys.argv[2])
group.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, membership)
group.settimeout(0.2)
heard, deadline = 0, time.monotonic() + float(sys.argv[1])
while time.monotonic() < deadline:
    try:
        heard += group.recvfrom(2048)[1][0] == sys.argv[3]
    except TimeoutError:
        pass
print(heard)
"""
# What the device may send to the group while flooded: each of its five records at most once a second.
_MDNS_GROUP_ANSWERS_A_SECOND = 5
# The board's CPU is several times slower than a desk's: a daemon that spends more than this of a core on the flood
# here would spend all of one there, and the loop that also serves the music would fall behind.
_FLOODED_CPU_SHARE = 0.5
# A pull a real player might make; the row pulls at the pace of the music.
_PULL_FRAMES = 2205
_PULL_SECONDS = _PULL_FRAMES / spotify_tracks.RATE
# Past this the music has stalled: what a player's buffer would not hide.
_LONGEST_GAP = 0.5


def _mdns_query(unicast=False):
    query = dns.message.make_query(_SPOTIFY_SERVICE, "PTR", rdclass=0x8001 if unicast else 1)
    query.flags = 0
    return query.to_wire()


def mdns_answered(source):
    """Whether the device answers a query from `source` that asks for a unicast answer."""
    with socket.socket(type=socket.SOCK_DGRAM) as querier:
        querier.bind((source, 0))
        querier.settimeout(1)
        querier.sendto(_mdns_query(unicast=True), _MDNS_GROUP)
        try:
            return bool(dns.message.from_wire(querier.recv(2048)).answer)
        except (TimeoutError, dns.exception.DNSException):
            return False


class PacedPull(threading.Thread):
    """Pulls the producer socket as a player does, one pull every _PULL_SECONDS, until the end of the track;
    notes the samples and the silent pulls between sounding ones."""

    def __init__(self, puller, frames):
        super().__init__(daemon=True)
        self._puller, self._frames = puller, frames
        self.pieces, self.sounding = [], []  # the sounding frames; for each pull, whether it sounded
        self.heard = threading.Event()

    def run(self):
        start, heard, pulls = time.monotonic(), 0, 0
        deadline = start + 4 * len(self._frames) / spotify_tracks.RATE + 30
        while heard < len(self._frames) and time.monotonic() < deadline:
            piece = audio.without_silence(self._puller.pull(_PULL_FRAMES))
            self.pieces.append(piece)
            self.sounding.append(len(piece) > 0)
            heard += len(piece)
            if heard:
                self.heard.set()
            pulls += 1
            time.sleep(max(0.0, start + pulls * _PULL_SECONDS - time.monotonic()))

    def longest_gap(self):
        """In seconds: the longest run of silent pulls after the first sounding one."""
        longest = run = 0
        for sounding in self.sounding[self.sounding.index(True) :] if any(self.sounding) else []:
            run = 0 if sounding else run + 1
            longest = max(longest, run)
        return longest * _PULL_SECONDS

    def samples(self):
        return np.concatenate(self.pieces) if self.pieces else np.zeros((0, 2))


def _run_script(script, *arguments):
    """A Python script in a process of its own, on the peers' side; what it prints is read at the end."""
    return subprocess.Popen([sys.executable, "-c", script, *map(str, arguments)], stdout=subprocess.PIPE, text=True)


def spotify_mdns_flood(target, growth):
    """Three senders on one address flood the group with queries for the service while a counted track plays,
    at its own pace: the music must go on whole and without a gap, the end point must answer another address,
    the device must not answer the flood without bound, and mDNS must answer again once it ends."""
    speaker = target.speaker
    track = spotify_tracks.counter_flac("flooded", _FLOOD_SECONDS + 15)
    speaker.service.play([track])
    pull = PacedPull(speaker.puller, track.frames)
    pull.start()
    assert pull.heard.wait(PROMPT), "the track did not start"
    time.sleep(2)  # so that the device's buffer is as full as it gets

    source = peers.add_peer_address("10.77.0.4")
    counter = _run_script(_GROUP_COUNTER, _FLOOD_SECONDS, network.PEER_IP, network.DEVICE_IP)
    flood = (_FLOOD, _mdns_query().hex(), _FLOOD_SECONDS, _FLOOD_MOST_PER_SENDER, network.PEER_IP)
    senders = [_run_script(*flood) for _ in range(_FLOOD_SENDERS)]
    started, cpu_before = time.monotonic(), peers.cpu_seconds(target.program.pid)
    answered_after = peers.first_answer(target.answered, PROMPT)
    get_info = []  # whether each attempt while the flood lasts is answered
    while any(sender.poll() is None for sender in senders):
        get_info.append(target.answered())
        time.sleep(0.5)
    sent = sum(int(sender.communicate(timeout=PROMPT)[0]) for sender in senders)
    flood_seconds = time.monotonic() - started
    cpu = (peers.cpu_seconds(target.program.pid) - cpu_before) / flood_seconds
    group_answers = int(counter.communicate(timeout=_FLOOD_SECONDS + PROMPT)[0])
    mdns_after = peers.first_answer(lambda: mdns_answered(source), PROMPT)
    pull.join(4 * len(track.frames) / spotify_tracks.RATE + 30)
    samples = pull.samples()
    return {
        "queries a second": round(sent / flood_seconds),
        "daemon's CPU %": round(100 * cpu),
        "CPU bounded": cpu < _FLOODED_CPU_SHARE,
        "device's datagrams to the group a second": round(group_answers / _FLOOD_SECONDS, 1),
        "answers to the group bounded": group_answers / _FLOOD_SECONDS <= _MDNS_GROUP_ANSWERS_A_SECOND,
        "answered after": answered_after,
        "getInfo answered during the flood": f"{sum(get_info)} of {len(get_info)}",
        "getInfo always answered": all(get_info),
        "longest gap s": round(pull.longest_gap(), 2),
        "music without a gap": pull.longest_gap() <= _LONGEST_GAP,
        "frames heard": f"{len(samples)} of {len(track.frames)}",
        "every frame heard in order": np.array_equal(samples, track.frames),
        "mDNS answered after the flood": mdns_after,
        "mDNS answers again": mdns_after is not None,
    }


TARGETS = {
    "spotify-connectd": start_zeroconf,
    "spotify-connectd, playing": start_spotify_speaker,
}

ROWS = [
    Row("spotify-connectd", "2000 trickling", crowd(b"GET /zc?action=getInfo HTTP/1.1\r\n", PROMPT, 20)),
    Row("spotify-connectd", "2000 silent", crowd(None, PROMPT, 20)),
    Row("spotify-connectd, playing", "mDNS flood", spotify_mdns_flood),
]
