"""An app finds the device and reads about it."""

import base64
import hashlib
import json
import socket
from contextlib import suppress

import dns.message
import dns.rdatatype
import pytest

from rig import network
from rig.waiting import TIMEOUT, wait_for
from spotify import app
from spotify.daemon import CLIENT_ID, UNIQUE_ID, start_daemon

SERVICE = "_spotify-connect._tcp.local."
GROUP = ("224.0.0.251", 5353)
MAC = network.DEVICE_MAC

pytestmark = pytest.mark.usefixtures("player")


def test_a_browser_finds_the_service(rig, access_point):
    avahi = rig.start_peer_avahi()
    start_daemon(rig, access_point)

    def resolved():
        output = rig.run_peer("avahi-browse", "-rpt", "_spotify-connect._tcp", env=avahi).stdout
        return next((line.split(";") for line in output.splitlines() if line.startswith("=")), None)

    _, _, _, name, _, _, _, address, port, txt = wait_for(resolved, "the service")
    assert (name.replace("\\058", ":"), address, port) == (MAC, network.DEVICE_IP, "8000")
    assert sorted(txt.split()) == ['"CPath=/zc"', '"Stack=SP"', '"VERSION=1.0"']


def test_a_unicast_query_is_answered_and_the_service_withdrawn_at_exit(rig, access_point):
    group = socket.socket(type=socket.SOCK_DGRAM)
    group.bind(GROUP)
    membership = socket.inet_aton(GROUP[0]) + socket.inet_aton(network.PEER_IP)
    group.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, membership)
    querier = socket.socket(type=socket.SOCK_DGRAM)
    querier.bind((network.PEER_IP, 0))
    group.settimeout(TIMEOUT)
    querier.settimeout(1)
    daemon = start_daemon(rig, access_point)

    query = dns.message.make_query(SERVICE.upper(), "PTR", rdclass=0x8001)
    query.flags = 0

    def answered():  # asked again, as an app does, in case the responder was not yet open or the query was lost
        querier.sendto(query.to_wire(), GROUP)
        with suppress(TimeoutError):
            return dns.message.from_wire(querier.recv(2000))

    answer = wait_for(answered, "an answer")
    assert [record.to_text() for record in answer.answer] == [f"{SERVICE} 60 IN PTR {MAC}.{SERVICE}"]
    assert [record[0].to_text() for record in answer.additional] == [
        f"0 0 8000 {MAC}.local.",
        '"CPath=/zc" "VERSION=1.0" "Stack=SP"',
        network.DEVICE_IP,
    ]

    assert daemon.stop() == 0
    while {record.ttl for record in dns.message.from_wire(group.recv(2000)).answer} != {0}:
        pass


@pytest.mark.parametrize("late_address", [False, True], ids=["no routes", "address comes later"])
def test_the_responder_opens_on_a_link_without_routes(rig, access_point, late_address):
    """With no default route the kernel cannot pick an interface for the group by routing; with no address
    there is nothing to join on until one comes."""
    rig.run("ip", "route", "del", "default")
    if late_address:
        rig.run("ip", "address", "del", f"{network.DEVICE_IP}/24", "dev", network.INTERFACE)
    querier = socket.socket(type=socket.SOCK_DGRAM)
    querier.bind((network.PEER_IP, 0))
    querier.settimeout(1)
    daemon = start_daemon(rig, access_point)
    if late_address:
        daemon.wait_for_log("Error setting kSpSocketMembership")
        rig.run("ip", "address", "add", f"{network.DEVICE_IP}/24", "dev", network.INTERFACE)
    query = dns.message.make_query(SERVICE, "PTR", rdclass=0x8001)
    query.flags = 0

    def answered():
        querier.sendto(query.to_wire(), GROUP)
        with suppress(TimeoutError):
            return dns.message.from_wire(querier.recv(2000))

    answer = wait_for(answered, "an answer")
    assert [record.to_text() for record in answer.answer] == [f"{SERVICE} 60 IN PTR {MAC}.{SERVICE}"]


def test_get_info_describes_the_device_and_follows_its_name(rig, platform, access_point):
    platform.store("ProductName", "s", "Amp One Mk 2")
    platform.store("ModelID", "q", 15)
    start_daemon(rig, access_point)

    url = f"http://{network.DEVICE_IP}:8000/zc?action=getInfo"
    info = json.loads(rig.run_peer("curl", "-sSf", "--retry", "5", url).stdout)
    assert len(base64.b64decode(info["publicKey"])) == 96
    assert list(info.items()) == list({
        "status": 101, "statusString": "OK", "spotifyError": 0, "version": "2.9.0",
        "deviceID": hashlib.sha1(UNIQUE_ID.encode()).hexdigest(), "remoteName": "Kitchen",
        "publicKey": info["publicKey"], "deviceType": "SPEAKER", "libraryVersion": "3.194.61",
        "brandDisplayName": "Vantrell", "modelDisplayName": "Amp-One-Mk-2", "resolverVersion": "0",
        "groupStatus": "NONE", "tokenType": "accesstoken", "clientID": CLIENT_ID, "productID": 15,
        "scope": "streaming", "availability": "", "supported_capabilities": 0, "aliases": [],
    }.items())  # fmt: skip

    platform.call("SetHostname", "ss", 'Bob\'s "den"', "app")
    wait_for(lambda: app.get_info()["remoteName"] == 'Bob\'s "den"', "the new name")


def raw_exchange(text):
    """All that the device sends until it closes the connection. Tries again when this machine was too busy to send
    within the device's half second."""

    def attempt():
        with suppress(ConnectionError), socket.create_connection((network.DEVICE_IP, app.PORT), TIMEOUT) as client:
            client.sendall(text)
            received = client.makefile("rb").read()
            return None if text and received.startswith(b"HTTP/1.1 408") else received

    return wait_for(attempt, f"an answer to {text}")


def test_the_endpoint_survives_bad_requests(rig, access_point):
    start_daemon(rig, access_point)

    for text, status in [
        (b"POST /zc HTTP/1.1\r\nContent-Length: -5\r\n\r\n", b"400"),
        (b"POST /zc HTTP/1.1\r\nContent-Length: 4294967299\r\n\r\nabc", b"400"),
        (b"PUT /zc HTTP/1.1\r\n\r\n", b"400"),
        (b"GET /zcx HTTP/1.1\r\n\r\n", b"404"),
        (b"GET /zc/x HTTP/1.1\r\n\r\n", b"500"),
        (b"", b"408"),
        (b"GET /zc/?action=getInfo HTTP/1.1\r\n\r\n", b"200"),  # stays open, and must get no second answer
    ]:
        received = raw_exchange(text)
        assert (received[9:12], received.count(b"HTTP/1.1")) == (status, 1), text

    assert app.request("GET", "/zc?action=other")[0] == 400
    assert app.post("dance")["status"] == 302
    assert app.post("addUser", userName="ann", blob="x")["status"] == 303
    assert app.post("addUser", userName="ann", blob="x", clientKey="y") == {
        "status": 402, "statusString": "ERROR-SPOTIFY-ERROR", "spotifyError": 8,
    }  # fmt: skip
    assert app.get_info()["status"] == 101
