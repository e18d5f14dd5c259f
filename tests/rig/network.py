"""The cable between the device and its peers: a veth pair, named eno0 at both ends."""

import os
import subprocess
from pathlib import Path

from . import namespaces
from .waiting import wait_for

INTERFACE = "eno0"
DEVICE_IP, DEVICE_IP6, DEVICE_MAC = "10.77.0.2", "fd77::2", "00:1a:2b:3c:4d:5e"
PEER_IP, PEER_IP6, PEER_MAC = "10.77.0.1", "fd77::1", "02:77:00:00:00:01"


def _ip(*commands):
    subprocess.run(["ip", "-batch", "-"], input="\n".join(commands), text=True, check=True)


def _bring_up(address, address6):
    Path(f"/proc/sys/net/ipv6/conf/{INTERFACE}/accept_dad").write_text("0")
    _ip(
        "link set lo up",
        f"address add {address}/24 broadcast + dev {INTERFACE}",
        f"address add {address6}/64 dev {INTERFACE}",
        f"link set {INTERFACE} up",
        f"route add default dev {INTERFACE}",
    )


def _has_link_local_address():
    return any(line.startswith("fe80") for line in Path("/proc/thread-self/net/if_inet6").read_text().splitlines())


def connect_device():
    """Makes the device's namespace and returns it. The caller's own, which is empty, becomes the peers'."""
    peers = namespaces.open_network()
    with namespaces.in_network(peers):
        namespaces.unshare(namespaces.CLONE_NEWNET)
        device = namespaces.open_network()
        _ip(
            f"link add {INTERFACE} address {DEVICE_MAC} type veth "
            f"peer name {INTERFACE} address {PEER_MAC} netns /proc/{os.getpid()}/fd/{peers}"
        )
        _bring_up(DEVICE_IP, DEVICE_IP6)
        namespaces.mount("sysfs", "/sys", "sysfs")
    _bring_up(PEER_IP, PEER_IP6)
    for side in (peers, device):
        with namespaces.in_network(side):
            wait_for(_has_link_local_address, "the link to come up")
    os.close(peers)

    # Look-ups of unknown names then fail at once.
    resolver = Path("/etc/resolv.conf")
    resolver.unlink(missing_ok=True)
    resolver.write_text("nameserver 127.0.0.1\n")
    Path("/etc/hosts").write_text(f"127.0.0.1 localhost {os.uname().nodename}\n::1 localhost\n")
    return device


WIRELESS = "wlan0"
DEVICE_WIRELESS_IP, PEER_WIRELESS_IP = "10.78.0.2", "10.78.0.1"


def add_wireless_link(device):
    """A second cable, named wlan0 at both ends, between the peers' side and the device's namespace `device`, on a
    network of its own, as a board that is on the LAN by wire and by air sees it."""
    _ip(
        f"link add {WIRELESS} type veth peer name {WIRELESS} netns /proc/{os.getpid()}/fd/{device}",
        f"address add {PEER_WIRELESS_IP}/24 dev {WIRELESS}",
        f"link set {WIRELESS} up",
    )
    with namespaces.in_network(device):
        _ip(f"address add {DEVICE_WIRELESS_IP}/24 dev {WIRELESS}", f"link set {WIRELESS} up")


def add_peer_address(address):
    """Another host on the peers' side of the cable."""
    subprocess.run(["ip", "address", "add", f"{address}/24", "dev", INTERFACE], check=True)
    return address


def is_listening(port):
    """Whether a TCP port is listened on in the calling thread's namespace. It makes no connection."""
    listening = "0A"
    tables = (Path(f"/proc/thread-self/net/{table}").read_text() for table in ("tcp", "tcp6"))
    rows = (line.split() for table in tables for line in table.splitlines()[1:])
    return any(row[3] == listening and int(row[1].split(":")[1], 16) == port for row in rows)
