"""The doors of the booted board: each socket that one of our daemons listens on, or has bound to an address that
the network reaches. Each door names the rows of the hostile-peer table (tests/hostile) that knock on it, so a daemon
that opens a new one fails the boot scenario until the door is listed here and a row knocks on it."""

import ipaddress
import re
from dataclasses import dataclass

EPHEMERAL = None  # a port that the kernel chose


@dataclass(frozen=True)
class Door:
    unit: str
    protocol: str  # "tcp" or "udp"
    port: int | None
    what: str
    rows: tuple[str, ...]  # ids of rows in tests/hostile/test_hostile_peers.py


DOORS = [
    Door("raopd.service", "tcp", 7000, "RTSP", ("raopd: 2000 trickling", "raopd: 2000 silent",
                                                 "raopd: relayed commands never read")),
    Door("roon-readyd.service", "udp", 9003, "discovery", ("roon-readyd discovery: group queries flooded",
                                                           "roon-readyd discovery: unicast queries flooded")),
    Door("roon-readyd.service", "udp", EPHEMERAL, "discovery's send sockets",
         ("roon-readyd discovery: queries flooded to its send ports",)),
    Door("roon-readyd.service", "tcp", EPHEMERAL, "controllers' links", ("roon-readyd: links that framed once",
                                                                         "roon-readyd: one host keeps every place")),
    Door("spotify-connectd.service", "tcp", 8000, "ZeroConf", ("spotify-connectd: 2000 trickling",
                                                               "spotify-connectd: 2000 silent")),
    Door("spotify-connectd.service", "udp", 5353, "mDNS responder", ("spotify-connectd, playing: mDNS flood",)),
    Door("zorev-connectd.service", "tcp", 2019, "the app's WebSocket", ("zorev-connectd: 2000 connections at once",
                                                                        "zorev-connectd: pings never read")),
    Door("upnp-rendererd.service", "tcp", EPHEMERAL, "HTTP: description, control, events",
         ("upnp-rendererd: a body of 100 MiB", "upnp-rendererd: 2000 subscribers that never read",
          "upnp-rendererd: a subscriber answering in 0.3 s, volume every 0.1 s", "upnp-rendererd: 2000 trickling")),
    Door("upnp-rendererd.service", "udp", 1900, "SSDP", ("upnp-rendererd ssdp: group searches flooded",
                                                         "upnp-rendererd ssdp: unicast searches flooded")),
    Door("upnp-rendererd.service", "udp", EPHEMERAL, "SSDP searches",
         ("upnp-rendererd ssdp: searches flooded to its search port",)),
]

# The lowest port that the kernel hands out, from net.ipv4.ip_local_port_range's default.
FIRST_EPHEMERAL = 32768
_ADDRESS = re.compile(r"^\[?(?P<address>[^\]%]*?)(%\S+)?\]?:(?P<port>\d+|\*)$")
_PROCESS = re.compile(r'\("[^"]*",pid=(\d+),')


@dataclass(frozen=True)
class Socket:
    unit: str
    protocol: str
    address: str
    port: int


def known(socket):
    """The door that names this socket, if any."""
    for door in DOORS:
        if (door.unit, door.protocol) != (socket.unit, socket.protocol):
            continue
        if door.port == socket.port or (door.port is EPHEMERAL and socket.port >= FIRST_EPHEMERAL):
            return door
    return None


def _reached_from_outside(address):
    """Whether another host can send to an address that a socket is bound to."""
    if address in ("*", "0.0.0.0", "::"):
        return True
    ip = ipaddress.ip_address(address)
    mapped = getattr(ip, "ipv4_mapped", None)
    return not (mapped or ip).is_loopback


def parse(listing, units_of):
    """The sockets of `ss -Hantup` lines that units in the `units_of` mapping of PIDs own: TCP listeners, and UDP
    sockets connected or not. A socket shared by several processes is counted once for each unit."""
    sockets = set()
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) < 6:
            continue
        protocol, state, _received, _sent, local, *_rest = fields
        if protocol == "tcp" and state != "LISTEN":
            continue
        bound = _ADDRESS.match(local)
        if not bound or not _reached_from_outside(bound["address"] or "*"):
            continue
        port = 0 if bound["port"] == "*" else int(bound["port"])
        for pid in _PROCESS.findall(line):
            if pid in units_of:
                sockets.add(Socket(units_of[pid], protocol, bound["address"] or "*", port))
    return sockets


def open_doors(board, units):
    """Each socket of the given units that the network reaches, on the running board."""
    listing = board.text("ss -Hantup")
    pids = sorted(set(_PROCESS.findall(listing)))
    units_of = {}
    if pids:
        # /proc/PID/cgroup names the unit of each process, of a child too.
        lines = board.text(" ".join(f"echo {pid} $(cat /proc/{pid}/cgroup 2>/dev/null);" for pid in pids))
        for line in lines.splitlines():
            pid, *cgroup = line.split()
            unit = cgroup[0].rsplit("/", 1)[1] if cgroup else ""
            if unit in units:
                units_of[pid] = unit
    return parse(listing, units_of)
