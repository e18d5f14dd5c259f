"""Discovery, from the controller's side."""

import socket
import struct
import time
import uuid

from rig.network import PEER_IP
from rig.waiting import TIMEOUT

GROUP, PORT = "239.255.90.90", 9003
SERVICE = "5e2042ad-9bc5-4508-be92-ff68f19bdc93"


def encode(values, kind=b"Q"):
    records = (
        bytes([len(key)]) + key.encode() + struct.pack(">H", len(value)) + value.encode()
        for key, value in values.items()
    )
    return b"SOOD\x02" + kind + b"".join(records)


def decode(packet):
    assert packet[:5] == b"SOOD\x02"
    values, rest = {}, packet[6:]
    while rest:
        key, rest = rest[1 : 1 + rest[0]], rest[1 + rest[0] :]
        (length,) = struct.unpack_from(">H", rest)
        values[key.decode()], rest = rest[2 : 2 + length].decode(), rest[2 + length :]
    return packet[5:6], values


def new_id():
    return str(uuid.uuid4()).upper()


def open_socket(port=0):
    """On the discovery port it also joins the group, and so hears announcements."""
    channel = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    channel.bind(("", port))
    channel.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(PEER_IP))
    if port == PORT:
        membership = socket.inet_aton(GROUP) + socket.inet_aton(PEER_IP)
        channel.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, membership)
    return channel


def receive(channel, accepts, timeout=TIMEOUT):
    """The values and sender's address of the next packet that accepts(kind, values) takes."""
    deadline = time.monotonic() + timeout
    while True:
        # Packets that it does not take, as a flood's, would otherwise keep the wait from ever ending.
        if (left := deadline - time.monotonic()) <= 0:
            raise TimeoutError(f"no packet taken in {timeout} s")
        channel.settimeout(left)
        packet, (ip, _) = channel.recvfrom(4096)
        kind, values = decode(packet)
        if accepts(kind, values):
            return values, ip


def receive_response(channel, transaction):
    return receive(channel, lambda kind, values: kind == b"R" and values["_tid"] == transaction)


def discover():
    """Asks once a second, as a controller looks for endpoints, so that a query or answer lost on a busy machine
    costs only a second. Each query has an id of its own: the endpoint takes one that it has seen for a copy."""
    with open_socket() as channel:
        asked, deadline = set(), time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            asked.add(transaction := new_id())
            channel.sendto(encode({"service_id": SERVICE, "_tid": transaction}), (GROUP, PORT))
            try:
                return receive(channel, lambda kind, values: kind == b"R" and values["_tid"] in asked, 1)
            except TimeoutError:
                pass
        raise TimeoutError(f"no endpoint answered {len(asked)} queries in {TIMEOUT} s")
