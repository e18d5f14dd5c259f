"""Discovery datagrams that the endpoint hears from its own host."""

import socket
import struct
import threading
import time

from rig.network import DEVICE_IP, INTERFACE, PEER_IP
from rig.waiting import wait_for
from roon import sood
from roon.endpoint import Endpoint

# A controller that looks for devices asks a few times a second.
_ASKING_INTERVAL = 0.3


def look_for_devices(rig, seconds):
    """A controller on the endpoint's own host, which asks the group for `seconds`; its queries and those that it
    got answers to."""
    asked, answered = set(), set()
    with rig.on_device(), socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as channel:
        channel.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(DEVICE_IP))
        channel.settimeout(_ASKING_INTERVAL / 3)
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            asked.add(transaction := sood.new_id())
            channel.sendto(sood.encode({"service_id": sood.SERVICE, "_tid": transaction}), (sood.GROUP, sood.PORT))
            until = time.monotonic() + _ASKING_INTERVAL
            while (left := until - time.monotonic()) > 0:
                try:
                    kind, values = sood.decode(channel.recv(4096))
                except TimeoutError:
                    continue
                if kind == b"R":
                    answered.add(values["_tid"])
    return asked, answered & asked


def test_the_endpoints_own_datagrams_and_its_hosts_spend_no_senders_budget(rig):
    listener = sood.open_socket(sood.PORT)
    endpoint = Endpoint(rig, rig.start_platform())
    # A new address announces it again through each of its sockets; each copy comes back to it, is relayed and
    # answered, and the answers come back too.
    announcements = set()

    def announced():
        values, _ = sood.receive(listener, lambda _, values: "tcp_port" in values)
        announcements.add(values["_tid"])
        return len(announcements) >= 2

    rig.run("ip", "address", "add", "10.78.8.2/24", "dev", INTERFACE)
    wait_for(announced, "the announcement after the address change")

    results = [None] * 3
    controllers = [
        threading.Thread(target=lambda i=i: results.__setitem__(i, look_for_devices(rig, 3))) for i in range(3)
    ]
    for controller in controllers:
        controller.start()
    for controller in controllers:
        controller.join()
    for asked, answered in results:
        assert len(answered) >= len(asked) - 1, f"{len(answered)} of {len(asked)} queries answered"
    refused = [line for line in endpoint.program.log.splitlines() if "too many queries from" in line]
    assert not refused, refused


def forged_query(source, destination, reply_to):
    """A query to the discovery port of `destination` from a forged source, whose answer goes to `reply_to`."""
    host, port = reply_to
    values = {"service_id": sood.SERVICE, "_tid": sood.new_id(), "_replyaddr": host, "_replyport": str(port)}
    payload = sood.encode(values)
    udp = struct.pack("!HHHH", 40000, sood.PORT, 8 + len(payload), 0) + payload
    header = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(udp), 0, 0, 1, socket.IPPROTO_UDP, 0,
                         socket.inet_aton(source), socket.inet_aton(destination))  # fmt: skip
    return header + udp


def heard(listener):
    try:
        listener.recv(4096)
        return True
    except TimeoutError:
        return False


def test_nobody_on_the_network_passes_for_the_endpoints_host(rig, endpoint):
    """What this host sends, and its answers toward itself, are not charged, so the network must not be able to
    send the one or ask for the other."""
    with rig.on_device():
        on_device = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    raw = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_RAW)
    with on_device, sood.open_socket() as on_peer, raw:
        on_device.bind(("", 0))
        raw.setsockopt(socket.IPPROTO_IP, socket.IP_HDRINCL, 1)
        raw.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(PEER_IP))
        peer, device = (PEER_IP, on_peer.getsockname()[1]), on_device.getsockname()[1]
        for listener in on_device, on_peer:
            listener.settimeout(2)
        for source, reply_to, answered in (
            (DEVICE_IP, peer, False),
            ("127.0.0.1", peer, False),
            ("10.77.5.5", ("127.0.0.1", device), False),
            ("10.77.5.5", (DEVICE_IP, device), False),
            ("10.77.5.5", peer, True),
        ):
            listener = on_peer if reply_to == peer else on_device
            for destination in DEVICE_IP, sood.GROUP:
                raw.sendto(forged_query(source, destination, reply_to), (destination, 0))
                came = heard(listener)
                outcome = "answered" if came else "not answered"
                assert came == answered, f"a query to {destination} from {source} for {reply_to} was {outcome}"
