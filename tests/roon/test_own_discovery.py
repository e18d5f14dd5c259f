"""Discovery datagrams that the endpoint hears from its own host."""

import socket
import threading
import time

from rig.network import DEVICE_IP, INTERFACE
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
