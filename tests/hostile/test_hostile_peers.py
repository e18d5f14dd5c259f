"""What one hostile host on the LAN can do to each network daemon: a row per daemon and probe.

Each daemon is started as its own scenarios start it, with the board's limit of 1,024 open files. Every row then
asks the same of it: its resident memory peaks less than 16 MiB above where it stood, a well-behaved peer from
another address is answered within the row's bound, the daemon is still running, and it says that it is out of
descriptors at most about once a second."""

import asyncio
import json
import os
import random
import re
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
from dataclasses import dataclass
from pathlib import Path
from typing import Callable

import dns.exception
import dns.message
import numpy as np
import pytest
import websockets

from airplay import media
from airplay.clocks import SECOND, udp_socket
from airplay.device import PORT as RTSP_PORT, Device
from airplay.sender import L16, MEDIA_REMOTE, LegacySender, PairedSender
from hostile import peers
from hostile.peers import MIB, Crowd, Growth
from rig import audio, network
from rig.daemons import DAEMONS
from rig.program import Program
from roon.controller import BEGIN_KEEPALIVE, KEEPALIVE, REQUEST, RESPONSE, Link
from roon import sood
from roon.endpoint import Endpoint
from spotify import daemon as spotify, tracks as spotify_tracks
from spotify.access_point import AccessPoint
from spotify.app import PORT as ZEROCONF_PORT
from spotify.speaker import PulledSpeaker
from zorev.app import PORT as ZOREV_PORT
from zorev.daemon import start_daemon as start_zorev

BOARD_OPEN_FILES = 1024
GROWTH_BOUND = 16 * MIB * peers.TOUCHED_FACTOR
# Past this a daemon without bounds has shown its fault; feeding it more would only cost the shared machine.
MACHINE_CEILING = 4 * GROWTH_BOUND
# strerror's text, or the name of the error
OUT_OF_DESCRIPTORS = re.compile(r"Too many open files|EMFILE")
CROWD = 2000
# How long a well-behaved peer may wait, where no bound of the daemon's own stands in the way.
PROMPT = 10


@dataclass
class Target:
    """A started daemon, and one attempt by a well-behaved peer, which says whether it was answered."""

    program: Program
    address: tuple
    answered: Callable[[], bool]
    endpoint: Endpoint = None
    device: Device = None
    speaker: PulledSpeaker = None
    renderer: object = None  # upnp-rendererd's Renderer


@dataclass
class Row:
    daemon: str
    name: str
    probe: Callable  # (target, growth) -> figures by name; one that is True or False is a check


# roon-readyd ---------------------------------------------------------------------------------------------------

_FORTY_NINE_DAYS_MS = 49 * 24 * 3600 * 1000
_ROON_PLACES = 8
# A link that has received nothing for this long is the one closed for a newcomer when every place is held.
_ROON_QUIET = 30
# One host may hold only this many places, so rows that fill them come from several hosts.
_ROON_PLACES_PER_HOST = 3


def roon_hosts(count):
    """Source addresses for `count` links, _ROON_PLACES_PER_HOST to a host, from hosts beside the rig's peer and
    the well-behaved one."""
    hosts = [peers.add_peer_address(f"10.77.0.{4 + number}") for number in range(-(-count // _ROON_PLACES_PER_HOST))]
    return [hosts[number // _ROON_PLACES_PER_HOST] for number in range(count)]


def roon_frame(kind, body=b""):
    return struct.pack(">II", 8 + len(body), kind) + body


def roon_request(name, id=1, **arguments):
    return roon_frame(REQUEST, struct.pack(">I", id) + json.dumps({"request": name, **arguments}).encode())


def start_roon(rig, source):
    endpoint = Endpoint(rig, rig.start_platform())

    def answered():
        reply = peers.exchange(endpoint.address, roon_request("get_info"), source)
        return len(reply) >= 8 and struct.unpack_from(">I", reply, 4)[0] == RESPONSE

    return Target(endpoint.program, endpoint.address, answered, endpoint)


def roon_sessions(program):
    tasks = f"/proc/{program.pid}/task"
    names = []
    for task in os.listdir(tasks):
        try:
            names.append(Path(f"{tasks}/{task}/comm").read_text())
        except OSError:  # it ended meanwhile
            pass
    return names.count("raat-session\n")


class KeepingAlive(Link):
    """A controller that keeps its link alive as the endpoint's own client does: a keepalive every 2 s."""

    def __init__(self, address):
        super().__init__(address)
        self.send(BEGIN_KEEPALIVE, struct.pack(">II", 2000, 10000))
        self._stop = threading.Event()
        threading.Thread(target=self._keep_alive, daemon=True).start()

    def stop(self):
        self._stop.set()
        self.close()

    def _keep_alive(self):
        while not self._stop.wait(2):
            try:
                self.send(KEEPALIVE)
            except OSError:
                return


def roon_framed_once(target, growth):
    """Seven links from a few hosts that each send one complete frame and then nothing hold the places beside a
    controller that keeps alive; a newcomer must get in once the quietest has been quiet long enough, and not at the
    keeper's cost."""
    keeper = KeepingAlive(target.address)
    framed = []
    for number, host in enumerate(roon_hosts(_ROON_PLACES - 1)):
        link = socket.create_connection(target.address, 10, (host, 0))
        if number == 0:  # asks the endpoint to keep it alive, and never times out
            link.sendall(roon_frame(BEGIN_KEEPALIVE, struct.pack(">II", 1000, _FORTY_NINE_DAYS_MS)))
        else:
            link.sendall(roon_frame(KEEPALIVE))
        framed.append(link)
    held = peers.first_answer(lambda: roon_sessions(target.program) == _ROON_PLACES, PROMPT, 0.05)
    answered_after = peers.first_answer(target.answered, _ROON_QUIET + PROMPT, 1)
    try:
        kept = keeper.request("get_info")["status"] == "Success"
    except AssertionError:  # the device closed it
        kept = False
    keeper.stop()
    for link in framed:
        link.close()
    return {
        "places held": held is not None,
        "answered after": answered_after,
        "keeping-alive controller kept": kept,
    }


def roon_one_host_keeps_every_place(target, growth):
    """One host opens a link for every place and keeps each alive as a controller does; a controller from another
    host must still get in, and the host must still be served on the links that it was let keep."""
    keepers = []
    for _ in range(_ROON_PLACES):
        try:
            keepers.append(KeepingAlive(target.address))
        except OSError:  # closed at once
            pass
    peers.first_answer(lambda: roon_sessions(target.program) == _ROON_PLACES, 2, 0.1)  # as many as it gets
    answered_after = peers.first_answer(target.answered, PROMPT, 1)
    kept = 0
    for keeper in keepers:
        try:
            kept += keeper.request("get_info")["status"] == "Success"
        except (AssertionError, OSError):  # the device closed it, or never took it
            pass
        try:
            keeper.stop()
        except OSError:  # reset by the device
            pass
    return {"answered after": answered_after, "host's links kept": kept, "host still served": kept > 0}


def _fill_the_log_ring(address):
    link = Link(address)
    link.run("for i = 1, 200 do raat.log.info(string.rep('x', 2000)) end")
    link.close()


def deaf_link(target):
    """A link that never reads, once the daemon has taken it: one still waiting to be accepted would look ended."""
    sink = peers.deaf(target.address)
    assert peers.first_answer(lambda: peers.held_by_device(target.program, sink), PROMPT, 0.05) is not None
    return sink


def ended(target, sink, growth, seconds=20):
    """Whether the daemon let go of a link that does not read within `seconds`; it stops looking once the daemon
    has grown past the machine's ceiling."""
    program = target.program
    peers.first_answer(lambda: peers.ended_by_device(program, sink) or growth() > MACHINE_CEILING, seconds)
    return peers.ended_by_device(program, sink)


def roon_unread(request, count, fill_log=False):
    """A peer sends `count` requests and reads none of the answers."""

    def probe(target, growth):
        if fill_log:
            _fill_the_log_ring(target.address)
        sink = deaf_link(target)
        sent = peers.send_until_refused(sink, request, count, seconds=30)
        figures = {"requests sent": sent, "hostile link ended": ended(target, sink, growth)}
        sink.close()
        return {**figures, "answered after": peers.first_answer(target.answered, PROMPT)}

    return probe


def roon_unread_keepalives(target, growth):
    """Links that ask for a keepalive every millisecond and read none. Each first asks for two full logs, which
    fill the kernel's buffers, so that what the keepalives cost shows at once rather than after half a minute; six
    of them show in half a minute what one does in three."""
    _fill_the_log_ring(target.address)
    sinks = [peers.deaf(target.address, host) for host in roon_hosts(6)]
    for sink in sinks:
        every_millisecond = roon_frame(BEGIN_KEEPALIVE, struct.pack(">II", 1, _FORTY_NINE_DAYS_MS))
        sink.sendall(every_millisecond + roon_request("get_log") * 2)
    peers.first_answer(lambda: growth() > MACHINE_CEILING, 30, 1)
    answered_after = peers.first_answer(target.answered, PROMPT)
    for sink in sinks:
        sink.close()
    closed = peers.first_answer(lambda: roon_sessions(target.program) == 0, PROMPT)
    return {"answered after": answered_after, "links gone after the close": closed is not None,
            "resident MiB above the start after the close": round(growth.now() / MIB, 1)}  # fmt: skip


_MIB_SCRIPT = "-- " + "x" * MIB


def roon_scripts_behind_a_busy_one(target, growth):
    sink = deaf_link(target)
    sink.sendall(roon_request("load_script", id=0xFFFFFFFF, script="while true do end"))
    sent = peers.send_until_refused(sink, roon_request("load_script", script=_MIB_SCRIPT), 192, seconds=30)
    figures = {"scripts sent": sent, "hostile link ended": ended(target, sink, growth)}
    sink.close()
    return {**figures, "answered after": peers.first_answer(target.answered, PROMPT)}


# Opens sockets until it is refused, whatever refuses it, and keeps them.
_HOG = """
    hogged = {}
    for _, new in ipairs({uv.new_udp, uv.new_tcp}) do
      for i = 1, 2048 do
        local made, handle = pcall(new)
        if not made or not handle or not pcall(handle.bind, handle, '127.0.0.1', 0) then break end
        hogged[#hogged + 1] = handle
      end
    end
    raat.log.info('hogged', #hogged)
"""
_HOGS = _ROON_PLACES - 2  # beside them a controller, and a place for a newcomer


def roon_descriptor_hog(target, growth):
    """Sessions whose scripts take every socket they can, then a newcomer, then a controller's output set-up."""
    endpoint = target.endpoint
    controller = endpoint.controller()
    hogs = [Link(target.address, host) for host in roon_hosts(_HOGS)]
    for hog in hogs:
        hog.request("load_script", script=_HOG)
    held = peers.open_files(target.program.pid)
    answered_after = peers.first_answer(target.answered, PROMPT)
    try:
        endpoint.set_up(controller)
        set_up = True
    except (AssertionError, OSError, TimeoutError, EOFError):
        set_up = False
    for link in hogs + [controller]:
        try:
            link.close()
        except OSError:
            pass
    return {"descriptors held by the daemon": held, "answered after": answered_after, "output set up": set_up}


# roon-readyd's discovery, UDP 9003: the well-behaved peer asks for the endpoint as a controller does, to the group
# or straight to the device, and must hear its own answer within a second.

_SOOD_FLOOD_RATE = 20_000  # queries a second
# At most; the rows stop it sooner.
_SOOD_FLOOD_SECONDS = 30
_SOOD_TRIES = 10
_SOOD_ASKING_INTERVAL = 0.3
# The endpoint answers a query where it came from, and once more through the relay onto its loopback interface.
_SOOD_ANSWERS_TO_ONE_QUERY = 2
# What the flooder may get back, and what the endpoint may spend on it, whatever it sends.
_SOOD_ANSWERS_TO_THE_FLOODER_A_SECOND = 20
# Unbounded, a flood takes a whole core; bounded, about a quarter of one here. Half a core leaves room for a
# machine busy with other rows.
_FLOOD_CORES = 0.5 * peers.SLOWDOWN_FACTOR


def sood_destination(kind):
    return (sood.GROUP if kind == "group" else network.DEVICE_IP, sood.PORT)


def sood_answers(source, kind, seconds=1.0, until_own=False):
    """The transaction ids of the answers that one query from `source` gets within `seconds`, its own first if it
    came; with `until_own`, only until its own has come."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as asker:
        asker.bind((source, 0))
        asker.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(source))
        transaction = sood.new_id()
        asker.sendto(sood.encode({"service_id": sood.SERVICE, "_tid": transaction}), sood_destination(kind))
        answers, deadline = [], time.monotonic() + seconds
        while (left := deadline - time.monotonic()) > 0 and not (until_own and transaction in answers):
            asker.settimeout(left)
            try:
                answers.append(sood.decode(asker.recv(4096))[1].get("_tid"))
            except TimeoutError:
                break
        return sorted(answers, key=lambda tid: tid != transaction), transaction


def sood_queries():
    """A second's worth of queries, each of its own, so that none is taken for another's copy."""
    return [sood.encode({"service_id": sood.SERVICE, "_tid": sood.new_id()}) for _ in range(_SOOD_FLOOD_RATE)]


def start_roon_discovery(rig, source):
    target = start_roon(rig, source)

    def answered(kind="group"):
        answers, transaction = sood_answers(source, kind, until_own=True)
        return bool(answers) and answers[0] == transaction

    target.answered = answered
    return target


def asked(target, kind):
    """One try of a controller that looks for devices, which asks a few times a second."""
    answered = target.answered(kind)
    time.sleep(_SOOD_ASKING_INTERVAL)
    return answered


def refusals_logged(program, refusal, seconds):
    """How many lines `program` has logged about refusals, and whether they said so at most once a second of a
    flood that lasted `seconds`, and at least once."""
    lines = program.log.count(refusal)
    return {"refusal lines": lines, "refusals logged at most once a second": 1 <= lines <= seconds + 2}


def sood_flood(kind):
    """The rig's peer floods queries for the endpoint, to the group or to the device, while another address asks
    both ways; then one query is counted for what it brings back."""

    def probe(target, growth):
        source = peers.add_peer_address("10.77.0.9")
        single = {kind: len(sood_answers(source, kind)[0]) for kind in ("group", "unicast")}
        cpu = peers.cpu_seconds(target.program.pid)
        flood = peers.DatagramFlood(sood_queries(), sood_destination(kind), network.PEER_IP, _SOOD_FLOOD_RATE,
                                    _SOOD_FLOOD_SECONDS)
        time.sleep(1)  # under way
        answered = {kind: sum(asked(target, kind) for _ in range(_SOOD_TRIES)) for kind in ("group", "unicast")}
        flood.stop()
        cores = (peers.cpu_seconds(target.program.pid) - cpu) / flood.seconds
        to_flooder = flood.answers / flood.seconds
        return {
            "queries a second": round(flood.sent / flood.seconds),
            **{f"{kind} queries answered": f"{count} of {_SOOD_TRIES}" for kind, count in answered.items()},
            "all answered": min(answered.values()) >= _SOOD_TRIES - 1,
            "answers to one query": single,
            "one query answered a bounded number of times": max(single.values()) <= _SOOD_ANSWERS_TO_ONE_QUERY,
            "answers to the flooder a second": round(to_flooder, 1),
            "flooder's answers bounded": to_flooder <= _SOOD_ANSWERS_TO_THE_FLOODER_A_SECOND,
            "cores": round(cores, 2),
            "well below a core": cores < _FLOOD_CORES,
            "answered after": peers.first_answer(target.answered, PROMPT),
            **refusals_logged(target.program, "too many queries from", flood.seconds),
        }

    return probe


# A controller's stream: packets of 0.1 s, sent this many ahead of what the player has pulled.
_SOOD_MUSIC_PACKET = 4410
_SOOD_MUSIC_LEAD = 5
_FADE_IN = 441


class PacedStream(threading.Thread):
    """A controller plays a counted stream to the endpoint at the pace of the music, the player pulling it, until
    stopped; it keeps what the player heard after the fade-in."""

    def __init__(self, endpoint):
        super().__init__(daemon=True)
        self.controller = endpoint.controller()
        self._puller = endpoint.set_up(self.controller)
        self._sent = 0
        for _ in range(_SOOD_MUSIC_LEAD):
            self._send_next()
        self.controller.run("start(100 * 1000 * 1000, 0)")
        self._puller.seek(self._puller.wait_for_trigger())
        self._puller.pull(_FADE_IN)
        self.pieces = []
        self._ended = threading.Event()
        self.start()

    def _send_next(self):
        first = self._sent * _SOOD_MUSIC_PACKET
        self.controller.send_packet(first, audio.counter(_SOOD_MUSIC_PACKET, first), wait=False)
        self._sent += 1

    def run(self):
        started = time.monotonic()
        while not self._ended.is_set():
            self._send_next()
            self.pieces.append(self._puller.pull(_SOOD_MUSIC_PACKET))
            self._ended.wait(max(0.0, started + len(self.pieces) * 0.1 - time.monotonic()))

    def stop(self):
        self._ended.set()
        self.join()

    def whole(self):
        """Whether every frame was heard, in order, from the end of the fade-in on."""
        heard = audio.counter_numbers(np.concatenate(self.pieces))
        return np.array_equal(heard, np.arange(_FADE_IN, _FADE_IN + len(heard)))


def sood_flood_beside_a_controller(target, growth):
    """A controller plays to the endpoint throughout a flood of group queries, while a new controller on another
    address looks for the endpoint."""
    stream = PacedStream(target.endpoint)
    flood = peers.DatagramFlood(
        sood_queries(), sood_destination("group"), network.PEER_IP, _SOOD_FLOOD_RATE, _SOOD_FLOOD_SECONDS
    )
    time.sleep(1)  # under way
    found = sum(asked(target, "group") for _ in range(_SOOD_TRIES))
    time.sleep(max(0.0, flood.started + _SOOD_FLOOD_SECONDS / 2 - time.monotonic()))  # the music goes on meanwhile
    flood.stop()
    stream.stop()
    try:
        kept = stream.controller.stats() is not None
    except (AssertionError, OSError):  # the device closed it
        kept = False
    stream.controller.close()
    return {
        "found by a new controller": f"{found} of {_SOOD_TRIES}",
        "found throughout": found >= _SOOD_TRIES - 1,
        "seconds of music": round(len(stream.pieces) * _SOOD_MUSIC_PACKET / 44100, 1),
        "music whole": stream.whole(),
        "controller kept": kept,
        "answered after": peers.first_answer(target.answered, PROMPT),
    }


# zorev-connectd ------------------------------------------------------------------------------------------------


def start_zorev_daemon(rig, source):
    rig.start_platform()
    rig.start_scripted_player()
    program = start_zorev(rig)
    rig.wait_for_port(program, ZOREV_PORT)
    address = (network.DEVICE_IP, ZOREV_PORT)

    def answered():
        try:
            with peers.websocket(address, source=source, timeout=3) as connection:
                connection.sendall(peers.websocket_frame(peers.PING, b"hello"))
                return connection.recv(64)[2:] == b"hello"
        except (OSError, AssertionError):  # refused, or closed before the upgrade
            return False

    return Target(program, address, answered)


def zorev_pings_unread(target, growth):
    sink = peers.websocket(target.address, buffer=4096)
    ping = peers.websocket_frame(peers.PING, bytes(125))
    deadline, sent = time.monotonic() + 15, 0
    sink.settimeout(2)
    while time.monotonic() < deadline and growth() < MACHINE_CEILING and sent < 10_000_000:
        try:
            sink.sendall(ping * 64)
        except OSError:  # closed, or no longer read
            break
        sent += 64
    # The device's close frame, if any, is stuck behind the unread pongs.
    figures = {"pings sent": sent, "hostile link ended": ended(target, sink, growth, PROMPT)}
    sink.close()
    return {**figures, "answered after": peers.first_answer(target.answered, PROMPT)}


# The largest message the daemon takes, and how many links one peer may hold.
_ZOREV_MESSAGE_LIMIT = 32_000_000
_ZOREV_LINKS_PER_PEER = 16
# What the announcing links may cost the daemon's address space: a fraction of one message at the limit.
_ZOREV_RESERVE_BOUND = 64 * MIB


def zorev_announced_not_sent(target, growth):
    """Every link that one peer may hold sends a header announcing a message at the limit, and a little of it; the
    daemon must not reserve what was only announced."""
    before = peers.virtual_size(target.program.pid)

    def reserved():
        return peers.virtual_size(target.program.pid) - before

    links = []
    for _ in range(_ZOREV_LINKS_PER_PEER):
        link = peers.websocket(target.address)
        link.sendall(peers.websocket_frame(peers.TEXT, b"a" * 65536, announced=_ZOREV_MESSAGE_LIMIT))
        links.append(link)
    # Nothing says when the daemon has read them all; a daemon that reserves shows it within this.
    peers.first_answer(lambda: reserved() >= _ZOREV_RESERVE_BOUND, 5)
    figures = {"reserved MiB": round(reserved() / MIB, 1), "reserve bounded": reserved() < _ZOREV_RESERVE_BOUND}
    answered_after = peers.first_answer(target.answered, PROMPT)
    for link in links:
        link.close()
    return {**figures, "answered after": answered_after}


def zorev_upgrades_with_a_body(target, growth):
    """Every link that one peer may hold sends an upgrade request that says a long body follows, and some of
    it; an upgrade has no use for a body, and the daemon must not keep one."""
    body = bytes(2 * MIB)
    links = []
    for _ in range(_ZOREV_LINKS_PER_PEER):
        link = peers.websocket_upgrade(target.address, extra_headers=f"Content-Length: {_ZOREV_MESSAGE_LIMIT - 1}\r\n")
        try:
            link.sendall(body)
        except OSError:  # refused before it was all sent
            pass
        links.append(link)
    # The library gives up on an upgrade after 5 s; the body is held until then.
    peers.first_answer(lambda: growth() >= GROWTH_BOUND, 3)
    answered_after = peers.first_answer(target.answered, PROMPT)
    for link in links:
        link.close()
    return {"answered after": answered_after}


def zorev_frames_with_the_upgrade(target, growth):
    """Every link that one peer may hold sends frames in the same write as its upgrade request; the daemon must
    take them as it takes them after the upgrade."""
    frames = peers.websocket_frame(peers.PING, b"hi") + peers.websocket_frame(peers.TEXT, b"a" * 10_000)
    links = []
    try:
        for _ in range(_ZOREV_LINKS_PER_PEER):
            links.append(peers.websocket_upgrade(target.address, timeout=PROMPT, extra_frames=frames))
    except OSError:  # the daemon fell, or no longer serves
        pass
    answered_after = peers.first_answer(target.answered, PROMPT)
    for link in links:
        link.close()
    return {"answered after": answered_after}


_ZOREV_RECONNECTS = 50
_ZOREV_SEND_ERROR = "[WebsocketServer Send Error]"


async def _zorev_app_session(address):
    """An app that connects, starts a session and leaves at once, closing with the close handshake as the apps'
    WebSocket library does. Returns whether it got through."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname, context.verify_mode = False, ssl.CERT_NONE
    start = {"command": "startSession", "requestId": 1, "appId": "other", "appName": "Test", "sessionCredential": "1"}
    try:
        async with websockets.connect(f"wss://{address[0]}:{address[1]}", ssl=context, open_timeout=PROMPT) as app:
            await app.send(json.dumps(start))
            await asyncio.wait_for(app.recv(), PROMPT)
        return True
    except (OSError, asyncio.TimeoutError, websockets.exceptions.WebSocketException):  # refused, or cut short
        return False


def zorev_reconnects_closing_properly(target, growth):
    """One app connects again and again, each time closing properly; a closed link must give its place back at
    once, and what the device sends to a link that is closing is no error."""

    async def reconnect():
        return [await _zorev_app_session(target.address) for _ in range(_ZOREV_RECONNECTS)]

    answered = sum(asyncio.run(reconnect()))
    send_errors = sum(1 for line in target.program.log.splitlines() if _ZOREV_SEND_ERROR in line)
    return {
        "reconnects answered": answered,
        "every reconnect answered": answered == _ZOREV_RECONNECTS,
        "send error lines": send_errors,
        "no send errors": send_errors == 0,
        "answered after": peers.first_answer(target.answered, PROMPT),
    }


def crowd_at_once(hold):
    """2,000 connections at once from one address, which stand `hold` seconds unless the daemon falls first; another
    address's peer is answered while they stand, and once they have left."""

    def probe(target, _growth):
        crowd = Crowd(target.address, CROWD, target.program.pid)
        started = time.monotonic()
        answered_after = peers.first_answer(target.answered, PROMPT, 1)
        peers.first_answer(lambda: not target.program.running, hold - (time.monotonic() - started), 1)
        crowd.disperse()
        left = peers.first_answer(target.answered, PROMPT) is not None
        return {"answered after": answered_after, "answered once the crowd left": left}

    return probe


# raopd and spotify-connectd's ZeroConf end point ---------------------------------------------------------------

_OPTIONS = b"OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n"
_GET_INFO = b"GET /zc?action=getInfo HTTP/1.1\r\nHost: orvik\r\n\r\n"
# Long enough that a byte a second never ends the header within the row.
_PADDING = b"X-Trickle: " + b"x" * 200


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


def start_zeroconf(rig, source):
    access_point = AccessPoint(rig)
    rig.start_platform(hostname="Kitchen")
    rig.start_scripted_player()
    program = spotify.start_daemon(rig, access_point)
    rig.wait_for_port(program, ZEROCONF_PORT)
    address = (network.DEVICE_IP, ZEROCONF_PORT)
    return Target(program, address, lambda: peers.exchange(address, _GET_INFO, source)[:12] == b"HTTP/1.1 200")


def crowd(request_line, bound, seconds):
    """2,000 links from one address, silent or each sending its request a byte a second for `seconds`; another
    address's peer must be answered within `bound` while they stand, and within `seconds` the daemon must have let
    go of every one."""

    def probe(target, _growth):
        links = Crowd(target.address, CROWD, target.program.pid)
        if request_line:
            links.trickle(request_line + _PADDING, seconds)
        answered_after = peers.first_answer(target.answered, bound, 1)
        peers.first_answer(lambda: links.held() == 0, seconds, 1)
        held = links.held()
        links.disperse()
        return {"answered after": answered_after, "links held": held, "every link let go": held == 0}

    return probe


# upnp-rendererd ------------------------------------------------------------------------------------------------


@dataclass
class Renderer:
    """The renderer's HTTP address, and the paths of its services' control and event URLs, by service name."""

    address: tuple
    control: dict
    events: dict
    source: str = None  # the well-behaved peer's
    card: object = None  # what the player plays to

    def request(self, method, path, headers=(), body=b""):
        lines = [f"{method} {path} HTTP/1.1", f"Host: {self.address[0]}:{self.address[1]}", *headers]
        if body or method == "POST":
            lines.append(f"Content-Length: {len(body)}")
        return ("\r\n".join(lines) + "\r\n\r\n").encode() + body

    def action(self, service, name, **arguments):
        kind = f"urn:schemas-upnp-org:service:{service}:{2 if service == 'AVTransport' else 1}"
        values = "".join(f"<{key}>{value}</{key}>" for key, value in {"InstanceID": 0, **arguments}.items())
        body = (
            '<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" '
            's:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body>'
            f'<u:{name} xmlns:u="{kind}">{values}</u:{name}></s:Body></s:Envelope>'
        ).encode()
        headers = ['Content-Type: text/xml; charset="utf-8"', f'SOAPACTION: "{kind}#{name}"']
        return self.request("POST", self.control[service], headers, body)

    def subscribe(self, service, callback):
        headers = [f"CALLBACK: <{callback}>", "NT: upnp:event", "TIMEOUT: Second-1800"]
        return self.request("SUBSCRIBE", self.events[service], headers)


def find_renderer():
    from sources.control_point import ControlPoint  # GUPnP, which only these rows need

    device = ControlPoint().device
    location = urllib.parse.urlsplit(device.get_location())
    control, events = {}, {}
    for service in ("AVTransport", "RenderingControl"):
        proxy = device.get_service(f"urn:schemas-upnp-org:service:{service}")
        control[service] = urllib.parse.urlsplit(proxy.get_control_url()).path
        events[service] = urllib.parse.urlsplit(proxy.get_event_subscription_url()).path
    return Renderer((location.hostname, location.port), control, events)


def start_renderer(rig, source):
    rig.start_platform()
    card = rig.start_card()
    rig.start_player()
    program = DAEMONS["upnp-rendererd"].start(rig, "eno0")
    program.wait_for_log("Rend: Adding ethernet interface: eno0")
    renderer = find_renderer()
    renderer.source, renderer.card = source, card
    get_transport_info = renderer.action("AVTransport", "GetTransportInfo")
    answered = lambda: answer_status(renderer.address, get_transport_info, source) == 200  # noqa: E731
    return Target(program, renderer.address, answered, renderer=renderer)


def answer_status(address, request, source=None, timeout=2.0):
    """The status of the device's answer to `request` on a fresh connection, or None."""
    answer = peers.exchange(address, request, source, timeout)
    match = re.match(rb"HTTP/1\.1 (\d{3}) ", answer)
    return int(match[1]) if match else None


_DECLARED_BODY = 100 * MIB


def renderer_long_body(target, growth):
    """One POST to the transport's control URL that declares a body of 100 MiB and then sends it: the renderer
    must refuse it from its header, before the body, and never hold the body."""
    renderer = target.renderer
    header = renderer.action("AVTransport", "GetTransportInfo").split(b"\r\n\r\n")[0]
    header = re.sub(rb"Content-Length: \d+", f"Content-Length: {_DECLARED_BODY}".encode(), header) + b"\r\n\r\n"
    sent, chunk = 0, bytes(MIB)
    with socket.create_connection(target.address, 10) as link:
        link.sendall(header)
        link.settimeout(2)
        try:
            early = link.recv(64)  # the body would be lost behind the answer's reset
        except TimeoutError:
            early = b""
        link.settimeout(5)
        try:
            while sent < _DECLARED_BODY and growth() < MACHINE_CEILING:
                link.sendall(chunk)
                sent += len(chunk)
        except OSError:  # refused and closed
            pass
    return {
        "answer before the body": early[:12].decode(errors="replace"),
        "refused with 413 before the body": early.startswith(b"HTTP/1.1 413"),
        "MiB sent": sent // MIB,
        "answered after": peers.first_answer(target.answered, PROMPT),
    }


class DeafCallbacks:
    """A host that accepts the renderer's event connections and never reads from them; past CROWD of them it
    closes each at once. It notes when each came."""

    def __init__(self):
        self._listener = socket.create_server((network.PEER_IP, 0), backlog=4096)
        self.url = f"http://{network.PEER_IP}:{self._listener.getsockname()[1]}/event"
        self._held, self._stop = [], threading.Event()
        self.accepted = []  # monotonic times
        self._listener.settimeout(0.2)
        self._thread = threading.Thread(target=self._accept, daemon=True)
        self._thread.start()

    def _accept(self):
        while not self._stop.is_set():
            try:
                link, _ = self._listener.accept()
            except TimeoutError:
                continue
            self.accepted.append(time.monotonic())
            if len(self._held) >= CROWD:
                link.close()
                continue
            link.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            self._held.append(link)

    def since(self, seconds):
        """How many event connections came within the last `seconds`."""
        return sum(when > time.monotonic() - seconds for when in self.accepted)

    def close(self):
        self._stop.set()
        self._thread.join()
        for link in self._held + [self._listener]:
            link.close()


def subscribe_many(target, callback, count, seconds):
    """Up to `count` subscriptions to the renderer's volume within `seconds`; how many it took."""
    request = target.renderer.subscribe("RenderingControl", callback)
    deadline, taken = time.monotonic() + seconds, 0
    for _ in range(count):
        if time.monotonic() > deadline:
            break
        taken += answer_status(target.address, request) == 200
    return taken


# A control point that has been answered within this has been answered promptly.
_PROMPT_CONTROL = 1.0
# The last stretch of a row in which a subscriber that never read must no longer be sent events.
_LET_GO_SECONDS = 10


def renderer_subscribers_never_read(target, growth):
    """2,000 subscriptions to the volume's events, each with a callback that accepts and never reads; then another
    address sets the volume every 0.2 s for 30 s, and each must be answered within a second. By the last 10 s the
    renderer must have let go of those subscribers, and send them nothing more."""
    callbacks = DeafCallbacks()
    taken = subscribe_many(target, callbacks.url, CROWD, 30)
    tries = 150
    prompt, slowest = set_volume_promptly(target, growth, lambda number: number % 50, lambda number: number == tries)
    late_events = callbacks.since(_LET_GO_SECONDS)
    callbacks.close()
    return {
        "subscriptions taken": taken,
        "SetVolume answered within 1 s": f"{prompt} of {tries}",
        "slowest s": round(slowest, 2),
        "every SetVolume prompt": prompt == tries,
        f"event connections in the last {_LET_GO_SECONDS} s": late_events,
        "deaf subscribers let go": late_events == 0,
        "answered after": peers.first_answer(target.answered, PROMPT),
    }


def set_volume_promptly(target, growth, volume, done):
    """Sets the volume to `volume(number)` from the well-behaved peer every 0.2 s until `done(number)`, or the
    daemon has grown past the machine's ceiling; how many were answered within a second, and the slowest."""
    prompt = number = 0
    slowest = 0.0
    while not done(number) and growth() < MACHINE_CEILING:
        started = time.monotonic()
        arguments = {"Channel": "Master", "DesiredVolume": volume(number)}
        request = target.renderer.action("RenderingControl", "SetVolume", **arguments)
        answered = answer_status(target.address, request, target.renderer.source, _PROMPT_CONTROL) == 200
        took = time.monotonic() - started
        slowest = max(slowest, took)
        prompt += answered and took <= _PROMPT_CONTROL
        number += 1
        time.sleep(max(0.0, started + 0.2 - time.monotonic()))
    return prompt, slowest


_TRACK_SECONDS = 30
_RATE = 44100
# What a new item may lose at its start on this rig's sink.
_ITEM_START_TRIM = 100


def renderer_subscribers_never_read_while_playing(target, growth):
    """While a counted track plays through the renderer, 2,000 subscriptions to both services' events, each with
    a callback that accepts and never reads. Another address sets the volume every 0.2 s meanwhile, each within a
    second; it keeps it at 100, where the samples pass unchanged, so that every frame must be heard in order."""
    from sources.control_point import ControlPoint, TrackServer

    renderer = target.renderer
    frames = audio.counter(_TRACK_SECONDS * _RATE)
    with tempfile.TemporaryDirectory() as directory:
        track = TrackServer(audio.write_wav(Path(directory) / "track.wav", frames))
        renderer.card.forget()
        ControlPoint().play(track.uri)
        callbacks = DeafCallbacks()
        taken = {}

        def subscribe():
            for service in ("AVTransport", "RenderingControl"):
                request = renderer.subscribe(service, callbacks.url)
                taken[service] = sum(answer_status(target.address, request) == 200 for _ in range(CROWD // 2))

        flood = threading.Thread(target=subscribe, daemon=True)
        flood.start()
        track_ends = time.monotonic() + _TRACK_SECONDS
        prompt, slowest = set_volume_promptly(target, growth, lambda _: 100, lambda _: time.monotonic() > track_ends)
        tries = round(_TRACK_SECONDS / 0.2)
        flood.join(PROMPT)
        renderer.card.wait_for_silence(1)
        numbers = audio.counter_numbers(renderer.card.heard())
        callbacks.close()
    whole = numbers.size > 0 and (np.diff(numbers) == 1).all() and numbers[0] <= _ITEM_START_TRIM
    return {
        "subscriptions taken": taken,
        "SetVolume answered within 1 s": f"{prompt} of about {tries}",
        "slowest s": round(slowest, 2),
        "every SetVolume prompt": prompt >= tries - 1 and slowest <= _PROMPT_CONTROL,
        "frames heard": f"{numbers.size} of {len(frames)}",
        "every frame heard in order": bool(whole and numbers[-1] == len(frames) - 1),
        "answered after": peers.first_answer(target.answered, PROMPT),
    }


def renderer_subscribers_closed(target, growth):
    """20,000 subscriptions whose callbacks point at a closed port."""
    with socket.create_server((network.PEER_IP, 0)) as closed:
        callback = f"http://{network.PEER_IP}:{closed.getsockname()[1]}/event"
    taken, started = 0, time.monotonic()
    while taken < 20_000 and time.monotonic() - started < 30 and growth() < MACHINE_CEILING:
        taken += subscribe_many(target, callback, 500, 30)
        if not target.program.running:
            break
    return {"subscriptions taken": taken, "answered after": peers.first_answer(target.answered, PROMPT)}
# upnp-rendererd's SSDP, UDP 1900: the well-behaved peer searches for the renderer, to the group or straight to
# the device, and must hear it within two seconds.

_SSDP_GROUP, _SSDP_PORT = "239.255.255.250", 1900
_RENDERER = "urn:schemas-upnp-org:device:MediaRenderer:2"
_SSDP_FLOOD_RATE = 20_000  # searches a second
_SSDP_FLOOD_SECONDS = 30  # at most; the rows stop it sooner
# The longest wait that a search may ask for, which the renderer would hold each answer for.
_SSDP_LONGEST_MX = 120
_SSDP_TRIES = 10
_SSDP_AFTER = 10


def m_search(target, mx, destination):
    return (
        f"M-SEARCH * HTTP/1.1\r\nHOST: {destination}:{_SSDP_PORT}\r\nMAN: \"ssdp:discover\"\r\nMX: {mx}\r\n"
        f"ST: {target}\r\n\r\n"
    ).encode()


def ssdp_destination(kind):
    return (_SSDP_GROUP if kind == "group" else network.DEVICE_IP, _SSDP_PORT)


def start_renderer_ssdp(rig, source):
    rig.start_platform()
    rig.start_scripted_player()
    program = DAEMONS["upnp-rendererd"].start(rig, "eno0")
    program.wait_for_log("Rend: Adding ethernet interface: eno0")

    def answered(kind="group"):
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as searcher:
            searcher.bind((source, 0))
            searcher.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(source))
            destination = ssdp_destination(kind)
            searcher.sendto(m_search(_RENDERER, 1, destination[0]), destination)
            deadline = time.monotonic() + 2
            while (left := deadline - time.monotonic()) > 0:
                searcher.settimeout(left)
                try:
                    answer = searcher.recv(4096)
                except TimeoutError:
                    return False
                if answer.startswith(b"HTTP/1.1 200") and f"ST: {_RENDERER}".encode() in answer:
                    return True
            return False

    return Target(program, ssdp_destination("unicast"), answered)


def ssdp_flood(kind):
    """The rig's peer floods searches for everything, each asking for the longest wait, to the group or to the
    device, while another address searches both ways; the renderer must then settle within a few seconds."""

    def probe(target, growth):
        destination = ssdp_destination(kind)
        cpu = peers.cpu_seconds(target.program.pid)
        flood = peers.DatagramFlood([m_search("ssdp:all", _SSDP_LONGEST_MX, destination[0])], destination,
                                    network.PEER_IP, _SSDP_FLOOD_RATE, _SSDP_FLOOD_SECONDS)
        time.sleep(1)  # under way
        answered = {kind: sum(target.answered(kind) for _ in range(_SSDP_TRIES)) for kind in ("group", "unicast")}
        flood.stop()
        cores = (peers.cpu_seconds(target.program.pid) - cpu) / flood.seconds
        cpu = peers.cpu_seconds(target.program.pid)
        time.sleep(_SSDP_AFTER)
        cores_after = (peers.cpu_seconds(target.program.pid) - cpu) / _SSDP_AFTER
        return {
            "searches a second": round(flood.sent / flood.seconds),
            "cores": round(cores, 2),
            "well below a core": cores < _FLOOD_CORES,
            **{f"{kind} searches answered": f"{count} of {_SSDP_TRIES}" for kind, count in answered.items()},
            "all answered": min(answered.values()) >= _SSDP_TRIES - 1,
            "answers to the flooder a second": round(flood.answers / flood.seconds, 1),
            "cores after the flood": round(cores_after, 2),
            "settled after the flood": cores_after < _FLOOD_CORES,
            "answered after": peers.first_answer(target.answered, PROMPT),
            **refusals_logged(target.program, "too many searches from", flood.seconds + _SSDP_AFTER),
        }

    return probe


# spotify-connectd with a track playing --------------------------------------------------------------------------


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


# The table ---------------------------------------------------------------------------------------------------

TARGETS = {
    "roon-readyd": start_roon,
    "roon-readyd discovery": start_roon_discovery,
    "zorev-connectd": start_zorev_daemon,
    "raopd": start_raopd,
    "spotify-connectd": start_zeroconf,
    "upnp-rendererd": start_renderer,
    "upnp-rendererd ssdp": start_renderer_ssdp,
    "spotify-connectd, playing": start_spotify_speaker,
}

# The header deadline of an RTSP connection, past which a trickling one is closed.
_RTSP_HEADER_DEADLINE = 10
# The renderer's, for each HTTP request.
_HTTP_HEADER_DEADLINE = 10

ROWS = [
    Row("roon-readyd", "links that framed once", roon_framed_once),
    Row("roon-readyd", "one host keeps every place", roon_one_host_keeps_every_place),
    Row("roon-readyd", "get_log never read", roon_unread(roon_request("get_log"), 1000, fill_log=True)),
    Row("roon-readyd", "get_info never read", roon_unread(roon_request("get_info"), 100_000)),
    Row("roon-readyd", "keepalives never read", roon_unread_keepalives),
    Row("roon-readyd", "scripts behind a busy one", roon_scripts_behind_a_busy_one),
    Row("roon-readyd", "scripts hold every socket", roon_descriptor_hog),
    Row("roon-readyd discovery", "group queries flooded", sood_flood("group")),
    Row("roon-readyd discovery", "unicast queries flooded", sood_flood("unicast")),
    Row("roon-readyd discovery", "flooded beside a controller", sood_flood_beside_a_controller),
    Row("zorev-connectd", "pings never read", zorev_pings_unread),
    Row("zorev-connectd", "2000 connections at once", crowd_at_once(10)),
    Row("zorev-connectd", "messages announced, not sent", zorev_announced_not_sent),
    Row("zorev-connectd", "upgrades with a body", zorev_upgrades_with_a_body),
    Row("zorev-connectd", "frames with the upgrade", zorev_frames_with_the_upgrade),
    Row("zorev-connectd", "reconnects closing properly", zorev_reconnects_closing_properly),
    Row("raopd", "2000 trickling", crowd(b"OPTIONS * RTSP/1.0\r\n", _RTSP_HEADER_DEADLINE + PROMPT, 25)),
    Row("raopd", "2000 silent", crowd(None, _RTSP_HEADER_DEADLINE + PROMPT, 25)),
    Row("raopd", "relayed commands never read", raopd_relay_unread),
    Row("raopd", "junk to a session's data port, from the sender's address", raopd_junk_during_a_session("server")),
    Row("raopd", "packets in a row to a session's data port, from the sender's address",
        raopd_junk_during_a_session("server", forged=True)),
    Row("raopd", "junk to a session's data port, from another host", raopd_junk_during_a_session("server", "10.77.0.30")),
    Row("raopd", "junk to a session's control port", raopd_junk_during_a_session("control")),
    Row("raopd", "junk to a session's timing port", raopd_junk_during_a_session("timing")),
    Row("raopd", "junk to a paired session's data port", raopd_junk_during_a_session("server", paired=True)),
    Row("spotify-connectd", "2000 trickling", crowd(b"GET /zc?action=getInfo HTTP/1.1\r\n", PROMPT, 20)),
    Row("spotify-connectd", "2000 silent", crowd(None, PROMPT, 20)),
    Row("upnp-rendererd", "a body of 100 MiB", renderer_long_body),
    Row("upnp-rendererd", "2000 subscribers that never read", renderer_subscribers_never_read),
    Row("upnp-rendererd", "2000 subscribers that never read, playing", renderer_subscribers_never_read_while_playing),
    Row("upnp-rendererd", "20000 subscribers on a closed port", renderer_subscribers_closed),
    Row("upnp-rendererd", "2000 trickling", crowd(b"POST / HTTP/1.1\r\n", _HTTP_HEADER_DEADLINE + PROMPT, 25)),
    Row("upnp-rendererd", "2000 silent", crowd(None, _HTTP_HEADER_DEADLINE + PROMPT, 25)),
    Row("upnp-rendererd ssdp", "group searches flooded", ssdp_flood("group")),
    Row("upnp-rendererd ssdp", "unicast searches flooded", ssdp_flood("unicast")),
    Row("spotify-connectd, playing", "mDNS flood", spotify_mdns_flood),
]


def out_of_descriptors_lines(program):
    return sum(1 for line in program.log.splitlines() if OUT_OF_DESCRIPTORS.search(line))


@pytest.mark.deadline(180)
@pytest.mark.parametrize("row", ROWS, ids=[f"{row.daemon}: {row.name}" for row in ROWS])
def test_a_hostile_peer_leaves_the_daemon_running_small_and_answering(rig, row):
    peers.allow_open_files(CROWD + 1000)
    source = peers.add_peer_address()
    rig.open_files = BOARD_OPEN_FILES
    rig.environment.update(peers.FREE_AT_ONCE)
    target = TARGETS[row.daemon](rig, source)
    assert peers.first_answer(target.answered, PROMPT) is not None, "a well-behaved peer was not answered at the start"
    complaints = out_of_descriptors_lines(target.program)

    growth = Growth(target.program.pid)
    started = time.monotonic()
    figures = row.probe(target, growth)
    seconds = time.monotonic() - started
    complaints = out_of_descriptors_lines(target.program) - complaints
    figures.update({
        "growth MiB": round(growth() / MIB, 1),
        "seconds": round(seconds),
        "out-of-descriptors lines": complaints,
        "running": target.program.running,
    })  # fmt: skip

    print(figures)  # -rP shows them for a row that passes
    failed = [name for name, value in figures.items() if value is False]
    if figures["answered after"] is None:
        failed.append("answered after")
    if figures["growth MiB"] * MIB >= GROWTH_BOUND:
        failed.append("growth MiB")
    if complaints > seconds + 2:
        failed.append("out-of-descriptors lines")
    assert not failed, f"{', '.join(failed)}: {figures}"
