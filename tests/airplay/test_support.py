"""The support library by itself, behind airplay-test-host, whose clock moves only when it is told to."""

import hashlib
import itertools
import os
import plistlib
import pwd
import socket
from pathlib import Path

import pytest

from airplay import pairing as p
from airplay.rtsp import RtspConnection, encode_message
from rig.network import DEVICE_IP, DEVICE_IP6
from rig.waiting import wait_for

PORT, CODE = 7000, "5172"
M1 = {p.METHOD: 0, p.STATE: 1}
WRONG_CODE = bytes.fromhex("070102 060104")


class Host:
    def __init__(self, rig, store):
        self.rig, self.store = rig, store
        self.start()

    def start(self):
        self.program = self.rig.start("airplay-test-host", self.store)
        self.rig.wait_for_port(self.program, PORT)

    def connect(self):
        return RtspConnection.connect(DEVICE_IP, PORT)

    def get(self, path):
        return self.connect().request("GET", path).body

    def post(self, path, text):
        return self.connect().request("POST", path, body=text.encode()).body

    def paired_controller(self):
        controller = p.Controller()
        p.pair_setup(self.connect(), controller, CODE)
        return controller

    def verified(self, controller):
        connection = self.connect()
        p.pair_verify(connection, controller)
        return connection

    def changes_after(self, milliseconds):
        self.get("/changes")  # by now the host has read what the kernel had for it
        self.get(f"/advance/{milliseconds}")
        return int(self.get("/changes"))


@pytest.fixture
def host(rig, tmp_path):
    return Host(rig, tmp_path / "store")


def set_up(connection, items):
    return connection.request("POST", "/pair-setup", {"X-Apple-HKP": p.TRANSIENT}, p.encode_tlv(items)).body


def assert_closed(connection):
    with pytest.raises(EOFError):
        connection.receive()


def digest(*parts):
    return hashlib.sha512(b"".join(parts)).digest()


def public_keys():
    """SRP client secrets, each with its A."""
    return ((secret, pow(p.G, secret, p.N)) for secret in itertools.count(2000))


def premasters(salt, server_key):
    """SRP client secrets, each with its S. Hundreds get tried, so the long exponentiation is done only once."""

    def number(*parts):
        return int.from_bytes(digest(*parts), "big")

    k, x = number(p.N.to_bytes(384, "big"), p.G.to_bytes(384, "big")), number(
        salt, digest(f"Pair-Setup:{CODE}".encode())
    )
    base = int.from_bytes(server_key, "big") - k * pow(p.G, x, p.N)
    base_to_x = pow(base, x, p.N)
    for secret, key in public_keys():
        u = number(key.to_bytes(384, "big"), server_key)
        yield secret, pow(base, secret, p.N) * pow(base_to_x, u, p.N) % p.N


def test_a_pairing_survives_a_power_cut(host):
    controller = host.paired_controller()
    host.program.kill()
    host.start()
    connection = host.verified(controller)
    assert connection.request("GET", "/sized/2500").status == 200
    assert connection.frame_sizes == [1042, 1042, 470]


@pytest.mark.parametrize("attack", ["flipped tag", "replay", "oversized"])
def test_a_bad_frame_closes_the_connection(host, attack):
    connection = host.verified(host.paired_controller())
    request = encode_message("GET /echo RTSP/1.0")
    first, second = connection.seal(request), connection.seal(request)
    connection.socket.sendall(first)
    assert connection.receive().status == 200
    frames = {"flipped tag": second[:-1] + bytes([second[-1] ^ 1]), "replay": first, "oversized": b"\x01\x40"}
    connection.socket.sendall(frames[attack])
    assert_closed(connection)


def test_plain_text_behind_pair_verify_is_never_run(host):
    controller, connection = host.paired_controller(), host.connect()
    _, m3 = p.begin_verify(connection, controller)
    connection.send(
        encode_message("POST /pair-verify RTSP/1.0", body=p.encode_tlv(m3)) + encode_message("GET /smuggled RTSP/1.0")
    )
    assert connection.receive().body == bytes.fromhex("060104")
    assert_closed(connection)
    assert "smuggled" not in host.program.log


def test_guessing_is_refused_and_throttled(host):
    connection = host.connect()
    m2 = set_up(connection, M1)
    assert len(m2) == 409
    client, items = p.SrpClient("0000"), dict(p.decode_tlv(m2))
    proof = client.answer(items[p.SALT], items[p.PUBLIC_KEY])
    assert set_up(connection, {p.STATE: 3, p.PUBLIC_KEY: client.public, p.PROOF: proof}) == WRONG_CODE
    host.get("/advance/999")
    assert set_up(host.connect(), M1) == bytes.fromhex("070103 080101 060102")
    host.get("/advance/1")
    assert len(set_up(host.connect(), M1)) == 409


@pytest.mark.parametrize("key", [b"\0", p.N.to_bytes(384, "big")], ids=["0", "N"])
def test_a_client_key_that_forces_a_zero_secret_fails(host, key):
    connection = host.connect()
    m2 = dict(p.decode_tlv(set_up(connection, M1)))
    group = bytes(a ^ b for a, b in zip(digest(p.N.to_bytes(384, "big")), digest(bytes([p.G]))))
    proof = digest(group, digest(b"Pair-Setup"), m2[p.SALT], key, m2[p.PUBLIC_KEY], digest())
    assert set_up(connection, {p.STATE: 3, p.PUBLIC_KEY: key, p.PROOF: proof}) == WRONG_CODE


@pytest.mark.parametrize("short", ["public", "premaster"])
def test_transient_set_up_with_a_leading_zero_byte(host, short):
    connection = host.connect()
    m2 = dict(p.decode_tlv(set_up(connection, M1)))
    values = public_keys() if short == "public" else premasters(m2[p.SALT], m2[p.PUBLIC_KEY])
    client = p.SrpClient(CODE, next(secret for secret, value in values if value < 256**383))
    proof = client.answer(m2[p.SALT], m2[p.PUBLIC_KEY])
    assert len(getattr(client, short)) < 384
    m4 = dict(p.decode_tlv(set_up(connection, {p.STATE: 3, p.PUBLIC_KEY: client.public, p.PROOF: proof})))
    assert m4[p.PROOF] == client.server_proof
    p.encrypt_control(connection, client.key)
    assert connection.request("POST", "/echo", body=b"hello").body == b"hello"


def test_a_removed_peer_no_longer_verifies(host):
    controller = host.paired_controller()
    p.remove_pairing(host.verified(controller), controller)
    with pytest.raises(p.Refused, match="error 2"):
        host.verified(controller)


@pytest.mark.parametrize("password, status", [(CODE, "200"), ("wrong", "401")])
def test_digest_with_curl(rig, host, password, status):
    url = f"http://{DEVICE_IP}:{PORT}/private"
    assert rig.run_peer("curl", "-s", "--digest", "-u", f"me:{password}", "-w", "%{http_code}", url).stdout == status


@pytest.mark.parametrize("target", [f"TCP4:{DEVICE_IP}", f"TCP6:[{DEVICE_IP6}]"])
@pytest.mark.parametrize("block", [1, 8192])
def test_requests_may_be_cut_anywhere(rig, host, target, block):
    requests = b"".join(
        encode_message("POST /echo RTSP/1.0", body=body) for body in (b"<one>", b"<two>" * 300, b"<end>")
    )
    answer = rig.run_peer(
        "socat", "-t30", f"-b{block}", "-", f"{target}:{PORT},nodelay", input=requests, text=False
    ).stdout
    bodies = [response.split(b"\r\n\r\n")[1] for response in answer.split(b"HTTP/1.1 200 OK")[1:]]
    assert bodies == [b"<one>", b"<two>" * 300, b"<end>"]


@pytest.mark.parametrize("header", [{"Filler": "x" * 1100}, {"Content-Length": 16000001}], ids=["header", "body"])
def test_an_oversized_request_closes_only_its_connection(host, header):
    bystander, offender = host.connect(), host.connect()
    offender.send(encode_message("POST /echo RTSP/1.0", header))
    assert_closed(offender)
    assert len(bystander.request("POST", "/echo", body=bytes(16_000_000)).body) == 16_000_000


def test_a_kill_while_saving_leaves_a_whole_private_file(host):
    def newest_peer():
        stores = plistlib.loads(host.store.read_bytes())
        return stores["00:1A:2B:3C:4D:5E"]["AirPlay Accessories"][0]["permissions"]

    for saves in range(5, 45, 5):
        host.get("/save-for-ever")
        wait_for(lambda: newest_peer() >= saves, "further saves")
        host.program.kill()
        assert newest_peer() >= 0 and host.store.stat().st_mode & 0o777 == 0o600
        host.start()


def test_network_changes_are_folded_into_one_event(rig, tmp_path):
    rig.run("ip", "link", "add", "spare0", "up", "type", "veth", "peer", "spare1")
    host = Host(rig, tmp_path / "store")
    host.changes_after(1000)
    before = host.changes_after(1000)  # news of the rig's own links may still have been on its way
    for number in range(10):
        rig.run("ip", "address", "add", f"10.9.9.{number + 1}/32", "dev", "lo")
        assert host.changes_after(99) == before
    assert host.changes_after(10) == before + 1

    rig.run("ip", "link", "set", "spare0", "down")
    assert host.changes_after(1000) == before + 2


def test_a_service_name_leads_to_its_host_and_port(rig, host):
    rig.start_avahi()
    with socket.create_server(("", 0), family=socket.AF_INET6, dualstack_ipv6=True) as server:
        port = server.getsockname()[1]
        publisher = rig.start_peer("avahi-publish", "-s", "Desk", "_example._tcp", port, env=rig.start_peer_avahi())
        publisher.wait_for_log("Established")
        assert host.post("/connect", "Desk._example._tcp.local.") == b"noErr"


def test_a_saved_log_setting_survives_a_restart(host):
    preferences = Path(pwd.getpwuid(os.getuid()).pw_dir, "Library/Preferences/airplay-test-host.plist")
    host.post("/log", "+HTTPServerCore:level=trace")
    assert plistlib.loads(preferences.read_bytes()) == {"logconfig": "HTTPServerCore:level=trace"}
    assert preferences.stat().st_mode & 0o777 == 0o600
    host.program.kill()
    host.start()
    host.program.wait_for_log(f"[HTTPServer] Listening on port {PORT}")
    host.post("/log", "?+")
    assert plistlib.loads(preferences.read_bytes()) == {}
