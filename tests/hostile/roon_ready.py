"""roon-readyd's rows: its RAAT links and their scripts, a stream's port, and its discovery on UDP 9003."""

import json
import os
import socket
import struct
import threading
import time
from pathlib import Path

import numpy as np

from airplay import media
from hostile import peers
from hostile.peers import MIB
from hostile.rows import (
    ASKING_INTERVAL, FLOOD_CORES, FLOODING_HOST, MACHINE_CEILING, PROMPT, Row, Target, asked, ended, refusals_logged
)
from rig import audio, network
from roon import sood
from roon.controller import BEGIN_KEEPALIVE, KEEPALIVE, REQUEST, RESPONSE, Link
from roon.endpoint import Endpoint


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


# The scripted controller's stream, but one that takes datagrams only from the controller's address, as a
# controller's script must: the port that it opens is open to the whole network.
_ROON_STREAM_FROM_CONTROLLER = """
function open_stream()
  audio = stream.new(format, 10 * format.sample_rate)
  local frame_size = format.channels * format.bits_per_sample // 8
  local header, payload = buffer.new(8), buffer.new(65536)
  local socket = uv.new_udp()
  assert(socket:bind("0.0.0.0", 0))
  uv.udp_recv_start_noalloc(socket, function(failure, data, size, sender)
    if failure or not sender or sender.ip ~= '%s' or size < 8 then return end
    header:set_string(0, data, 0, 8)
    payload:set_string(0, data, 8, size - 8)
    local index = header:get_int64_be(0)
    audio:write(index, 0, 0, payload, (size - 8) // frame_size)
    last_taken = index
  end)
  return socket:getsockname().port
end
"""
_ROON_PACKET = 441
_ROON_SIGNAL = media.noise(200 * _ROON_PACKET)
_ROON_FLOOD_SECONDS = 30


def roon_stream_port_flood(target, growth):
    """Another host floods the UDP port that a playing session's script opened for its stream, with packets in
    the stream's form and with junk; the endpoint must keep serving the session's link and every other peer, and
    the stream, whose script takes only its controller's datagrams, must be heard whole. The controller sends again
    any of its datagrams that the flood crowded out of the socket before the endpoint read it."""
    endpoint = target.endpoint
    controller = endpoint.controller()
    controller.run(_ROON_STREAM_FROM_CONTROLLER % network.PEER_IP)
    puller = endpoint.set_up(controller)
    stream_looking = [struct.pack(">q", index) + bytes(4 * _ROON_PACKET) for index in (0, 441, 1 << 40)]
    payloads = stream_looking + [os.urandom(size) for size in (1, 9, 1400)]
    host = peers.add_peer_address(FLOODING_HOST)
    floods = [peers.ProcessFlood(host, [(network.DEVICE_IP, controller.stream_port)], payloads, _ROON_FLOOD_SECONDS)]
    started = time.monotonic()
    answered_after = peers.first_answer(target.answered, PROMPT)
    for number in range(len(_ROON_SIGNAL) // _ROON_PACKET):
        controller.send_packet(number * _ROON_PACKET, _ROON_SIGNAL[number * _ROON_PACKET :][:_ROON_PACKET])
    controller.run("start(500000000, 0)")
    puller.seek(puller.wait_for_trigger())
    heard = np.concatenate([puller.pull(_ROON_PACKET * 10) for _ in range(len(_ROON_SIGNAL) // _ROON_PACKET // 10)])
    # The first 10 ms, one packet, are faded in.
    whole = int((heard[_ROON_PACKET:] == _ROON_SIGNAL[_ROON_PACKET:]).all(axis=1).sum())
    flooding = time.monotonic() - started
    return {
        "datagrams sent": sum(flood.sent() for flood in floods),
        "controller's datagrams sent again": controller.resent,
        "flood lasted past the audio": flooding < _ROON_FLOOD_SECONDS,
        "frames heard after the fade-in": whole,
        "every frame heard": whole == len(_ROON_SIGNAL) - _ROON_PACKET,
        "answered after": answered_after,
    }


_SOOD_FLOOD_RATE = 20_000  # queries a second
# At most; the rows stop it sooner.
_SOOD_FLOOD_SECONDS = 30
_SOOD_TRIES = 10


# The endpoint answers a query where it came from, and once more through the relay onto its loopback interface.
_SOOD_ANSWERS_TO_ONE_QUERY = 2
# What the flooder may get back, and what the endpoint may spend on it, whatever it sends.
_SOOD_ANSWERS_TO_THE_FLOODER_A_SECOND = 20


def sood_destination(kind):
    return (sood.GROUP if kind == "group" else network.DEVICE_IP, sood.PORT)


def sood_flood_destinations(target, kind):
    """Where a flood of `kind` goes: the group, the device's discovery port, or the ports of the sockets that the
    endpoint sends its answers and its own queries from, which take datagrams from anybody too."""
    if kind != "send ports":
        return [sood_destination(kind)]
    ports = sorted({port for _, port in peers.udp_addresses(target.program.pid)} - {sood.PORT})
    assert ports, "the endpoint has no discovery socket beside its discovery port"
    return [(network.DEVICE_IP, port) for port in ports]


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


def sood_flood(kind):
    """The rig's peer floods queries for the endpoint, to the group, to the device or to its send sockets' ports,
    while another address asks both ways; then one query is counted for what it brings back."""

    def probe(target, growth):
        source = peers.add_peer_address("10.77.0.9")
        single = {kind: len(sood_answers(source, kind)[0]) for kind in ("group", "unicast")}
        cpu = peers.cpu_seconds(target.program.pid)
        destinations = sood_flood_destinations(target, kind)
        rate = _SOOD_FLOOD_RATE // len(destinations)
        floods = [peers.DatagramFlood(sood_queries(), destination, network.PEER_IP, rate, _SOOD_FLOOD_SECONDS)
                  for destination in destinations]  # fmt: skip
        time.sleep(1)  # under way
        answered = {kind: sum(asked(target, kind) for _ in range(_SOOD_TRIES)) for kind in ("group", "unicast")}
        for flood in floods:
            flood.stop()
        seconds = max(flood.seconds for flood in floods)
        cores = (peers.cpu_seconds(target.program.pid) - cpu) / seconds
        to_flooder = sum(flood.answers for flood in floods) / seconds
        return {
            "queries a second": round(sum(flood.sent for flood in floods) / seconds),
            **{f"{kind} queries answered": f"{count} of {_SOOD_TRIES}" for kind, count in answered.items()},
            "all answered": min(answered.values()) >= _SOOD_TRIES - 1,
            "answers to one query": single,
            "one query answered a bounded number of times": max(single.values()) <= _SOOD_ANSWERS_TO_ONE_QUERY,
            "answers to the flooder a second": round(to_flooder, 1),
            "flooder's answers bounded": to_flooder <= _SOOD_ANSWERS_TO_THE_FLOODER_A_SECOND,
            "cores": round(cores, 2),
            "well below a core": cores < FLOOD_CORES,
            "answered after": peers.first_answer(target.answered, PROMPT),
            **refusals_logged(target.program, "too many queries from", seconds),
        }

    return probe


# A sender that forges its source addresses costs the per-sender budgets nothing, so these rates fall on the budget
# of all senders. At 40 a second a flood is about 5 KB/s.
_SOOD_FORGED_RATES = (40, 200, 2_000)
_SOOD_FORGED_SECONDS = 40
_SOOD_FORGED_QUERIES = 1_000
# The endpoint's processor time is taken over this much of the flood, past its first second.
_SOOD_FORGED_MEASURED = 20


def sood_forged_flood(rate):
    """Queries for the endpoint from random forged source addresses, to the group and to the device in turn, at
    `rate` a second; a new controller on another address must find the endpoint both ways. The endpoint's share
    of a core is taken over 20 s of the flood, and the row says at what rate the flood came, over how long, and
    how busy the machine was meanwhile."""

    def probe(target, growth):
        controller = peers.add_peer_address("10.77.0.9")
        query = {"service_id": sood.SERVICE}
        queries = [sood.encode({**query, "_tid": sood.new_id()}) for _ in range(_SOOD_FORGED_QUERIES)]
        targets = [sood_destination("group"), sood_destination("unicast")]
        flood = peers.ForgedFlood(targets, queries, rate, _SOOD_FORGED_SECONDS)
        time.sleep(1)  # under way
        times, started = peers.cpu_times(target.program.pid), time.monotonic()

        def found(kind):
            answers, transaction = sood_answers(controller, kind, until_own=True)
            time.sleep(ASKING_INTERVAL)
            return bool(answers) and answers[0] == transaction

        answered = {kind: sum(found(kind) for _ in range(_SOOD_TRIES)) for kind in ("group", "unicast")}
        time.sleep(max(0, started + _SOOD_FORGED_MEASURED - time.monotonic()))
        user, kernel = (after - before for after, before in zip(peers.cpu_times(target.program.pid), times))
        seconds = time.monotonic() - started
        sent = flood.stop()
        return {
            **{f"{kind} queries found it": f"{count} of {_SOOD_TRIES}" for kind, count in answered.items()},
            "found each way": min(answered.values()) >= _SOOD_TRIES - 1,
            "queries a second": round(sent / flood.seconds),
            "measured over s": round(seconds, 1),
            "cores": round((user + kernel) / seconds, 2),
            "of which in the kernel": round(kernel / seconds, 2),
            "well below a core": (user + kernel) / seconds < FLOOD_CORES,
            "machine load": round(os.getloadavg()[0], 1),
            "answered after": peers.first_answer(target.answered, PROMPT),
        }

    return probe


_SOOD_REFLECTED_RATE = 2_000
_SOOD_REFLECTED_SECONDS = 10


def sood_forged_toward_one_host(target, growth):
    """Queries from random forged source addresses that all name one host as their reply address: the host gets
    no more answers than a host that floods from its own address."""
    victim_address = peers.add_peer_address("10.77.0.8")
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as victim:
        victim.bind((victim_address, 0))
        reply_to = {"_replyaddr": victim_address, "_replyport": str(victim.getsockname()[1])}
        queries = [sood.encode({"service_id": sood.SERVICE, "_tid": sood.new_id(), **reply_to})
                   for _ in range(_SOOD_FORGED_QUERIES)]  # fmt: skip
        targets = [sood_destination("group"), sood_destination("unicast")]
        flood = peers.ForgedFlood(targets, queries, _SOOD_REFLECTED_RATE, _SOOD_REFLECTED_SECONDS)
        started, answers = time.monotonic(), 0
        while (left := started + _SOOD_REFLECTED_SECONDS - time.monotonic()) > 0:
            victim.settimeout(left)
            try:
                victim.recv(4096)
                answers += 1
            except TimeoutError:
                break
        flood.stop()
    to_victim = answers / _SOOD_REFLECTED_SECONDS
    return {
        "answers to the host a second": round(to_victim, 1),
        "host's answers bounded": to_victim <= _SOOD_ANSWERS_TO_THE_FLOODER_A_SECOND,
        "answered after": peers.first_answer(target.answered, PROMPT),
        **refusals_logged(target.program, "too many answers toward", _SOOD_REFLECTED_SECONDS),
    }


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


TARGETS = {
    "roon-readyd": start_roon,
    "roon-readyd discovery": start_roon_discovery,
}

ROWS = [
    Row("roon-readyd", "links that framed once", roon_framed_once),
    Row("roon-readyd", "one host keeps every place", roon_one_host_keeps_every_place),
    Row("roon-readyd", "get_log never read", roon_unread(roon_request("get_log"), 1000, fill_log=True)),
    Row("roon-readyd", "get_info never read", roon_unread(roon_request("get_info"), 100_000)),
    Row("roon-readyd", "keepalives never read", roon_unread_keepalives),
    Row("roon-readyd", "scripts behind a busy one", roon_scripts_behind_a_busy_one),
    Row("roon-readyd", "scripts hold every socket", roon_descriptor_hog),
    Row("roon-readyd", "another host floods a stream's port", roon_stream_port_flood),
    Row("roon-readyd discovery", "group queries flooded", sood_flood("group")),
    Row("roon-readyd discovery", "unicast queries flooded", sood_flood("unicast")),
    Row("roon-readyd discovery", "queries flooded to its send ports", sood_flood("send ports")),
    Row("roon-readyd discovery", "flooded beside a controller", sood_flood_beside_a_controller),
    *(Row("roon-readyd discovery", f"forged-source queries at {rate} a second", sood_forged_flood(rate))
      for rate in _SOOD_FORGED_RATES),
    Row("roon-readyd discovery", "forged-source queries name one host for their answers", sood_forged_toward_one_host),
]
