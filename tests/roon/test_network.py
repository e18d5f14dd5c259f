"""Discovery and the server's own requests."""

import socket
import struct
import time

import pytest

from rig.network import DEVICE_IP, INTERFACE, PEER_IP
from rig.waiting import TIMEOUT
from roon import sood
from roon.controller import BEGIN_KEEPALIVE, ECHO, KEEPALIVE
from roon.endpoint import Endpoint

INFO = {
    "raat_version": "1.1.38",
    "protocol_version": "3",
    "unique_id": "35d15ba0-0772-4fc2-8b90-001a2b3c4d5e",
    "vendor": "Vantrell",
    "model": "Orvik Amplifier",
    "auto_name": "Orvik",
    "config_url": "http://__SELF__/",
    "serial": "1234567",
    "version": "Rev 3, Firmware v1.0.0",
}


def test_it_announces_itself_at_start_and_once_after_address_changes(rig):
    listener = sood.open_socket(sood.PORT)
    endpoint = Endpoint(rig, rig.start_platform())
    seen = set()

    def next_announcement(**options):
        values, _ = sood.receive(listener, lambda _, v: "tcp_port" in v and v["_tid"] not in seen, **options)
        seen.add(values.pop("_tid"))
        return values

    expected = {**INFO, "service_id": sood.SERVICE, "tcp_port": str(endpoint.address[1])}
    assert next_announcement() == expected
    for host in (8, 9):
        changed = time.monotonic()
        rig.run("ip", "address", "add", f"10.78.{host}.2/24", "dev", INTERFACE)
    assert next_announcement() == expected
    assert time.monotonic() - changed > 4.9
    with pytest.raises(TimeoutError):
        next_announcement(timeout=6)
    assert "[iface:10.78.9.2] multicast send socket" in endpoint.program.log
    assert sood.discover()[0]["tcp_port"] == expected["tcp_port"]


def test_only_sound_queries_for_this_service_are_answered(endpoint):
    asker, other = sood.open_socket(), sood.open_socket()

    def ask(values, padded_to=0, cut=0):
        values = {"_tid": sood.new_id(), **values}
        if padded_to:
            values["p"] = "x" * (padded_to - len(sood.encode(values)) - 4)
        packet = sood.encode(values)
        asker.sendto(packet[: len(packet) - cut], (DEVICE_IP, sood.PORT))
        return values["_tid"]

    ours = {"service_id": sood.SERVICE.upper()}
    unanswered = {ask({}), ask({"service_id": sood.new_id()}), ask(ours, cut=1), ask(ours, padded_to=4097)}
    redirected = ask({**ours, "_replyaddr": PEER_IP, "_replyport": str(other.getsockname()[1])})
    sood.receive_response(other, redirected)
    last = ask(ours, padded_to=4096)
    first_answer, _ = sood.receive(asker, lambda *_: True)
    assert first_answer["_tid"] == last, unanswered

    # The relay onto the loopback interface comes back to the endpoint, without the id.
    asked = ask(ours)
    sood.receive(asker, lambda _, values: values["_tid"] not in (last, asked))


def test_requests(endpoint):
    link = endpoint.link()
    assert link.request("get_info") == {"status": "Success", "info": INFO}
    assert link.request("dance") == link.request_text('{"request": 5}') == {"status": "NotImplemented"}
    assert link.request("load_script") == {"status": "NotFound"}
    assert link.request_text("{").keys() == {"status", "text", "line", "column", "position"}
    assert link.request("load_script", script="error('\\xff', 0)") == {"status": "ScriptError", "message": "\ufffd"}

    link.run("raat.log.info('a', 1) raat.log.trace('quiet')")
    entry = next(e for e in link.request("get_log")["entries"] if e["text"].endswith("]  a 1"))
    assert entry["level"] == "INFO" and link.request("get_log", min_seq=entry["seq"])["entries"][0] == entry
    assert "]  a 1\n" in endpoint.program.log and "quiet" not in endpoint.program.log

    link.send_request('{"request": "clear_log"}', id=0xFFFFFFFF)
    link.run("raat.log.error('after clearing')")
    assert entry["text"] not in link.log() and "after clearing" not in endpoint.program.log


def test_session_messages_up_to_the_largest_body(endpoint):
    controller = endpoint.controller()
    for body in (b"", b"a\0c", bytes(0x400000)):
        controller.send(5, body)
        assert controller.frames.expect(lambda frame: frame[0] == ECHO)[1] == b"5:" + body
    endpoint.controller()
    assert endpoint.program.log.count("Client: 0 Type: scenario") == 1


def test_a_silent_controller_is_dropped_after_its_timeout(endpoint):
    link = endpoint.link()
    began = time.monotonic()
    link.send(BEGIN_KEEPALIVE, struct.pack(">II", 1000, 3000))
    link.wait_until_closed()
    assert time.monotonic() - began > 3
    assert set(link.frames) == {(KEEPALIVE, b"")} and len(link.frames) <= 3
    assert "(timeout=3000)" in endpoint.program.log


def test_a_query_cannot_send_the_answer_to_many_hosts(endpoint):
    """A reply address of the group or a broadcast would make one query an answer to every host on the link."""
    asker, listener = sood.open_socket(), sood.open_socket(sood.PORT)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    ours = {"service_id": sood.SERVICE}
    many = {sood.GROUP, "255.255.255.255", "10.77.0.255"}
    for address in many:
        asker.sendto(sood.encode({**ours, "_tid": sood.new_id(), "_replyaddr": address, "_replyport": str(sood.PORT)}),
                     (DEVICE_IP, sood.PORT))
    # Then one that may be answered there, which comes after any of those would have.
    single = sood.new_id()
    asker.sendto(sood.encode({**ours, "_tid": single, "_replyaddr": PEER_IP, "_replyport": str(sood.PORT)}),
                 (DEVICE_IP, sood.PORT))
    values, _ = sood.receive(listener, lambda kind, _: kind == b"R")
    assert values["_tid"] == single


def test_a_flood_of_malformed_datagrams_costs_a_few_lines_of_log(endpoint):
    """Responses and junk are held to the budget of queries, and a datagram too long to take is logged at most
    once a second, so that one host cannot fill the log."""
    asker, started = sood.open_socket(), time.monotonic()
    for _ in range(500):
        asker.sendto(b"SOOD\x02R\x05ab", (DEVICE_IP, sood.PORT))
        asker.sendto(b"SOOD\x02R" + bytes(5000), (DEVICE_IP, sood.PORT))
    # Once the host's budget is back, a sound query is answered, after everything that it sent before.
    deadline = time.monotonic() + TIMEOUT
    while True:
        transaction = sood.new_id()
        asker.sendto(sood.encode({"service_id": sood.SERVICE, "_tid": transaction}), (DEVICE_IP, sood.PORT))
        try:
            sood.receive(asker, lambda kind, values: values["_tid"] == transaction, timeout=0.5)
            break
        except TimeoutError:
            assert time.monotonic() < deadline, "never answered after the flood"
    log = endpoint.program.log
    assert log.count("[discovery] ignoring bad packet") <= 16
    assert 1 <= log.count("[discovery] discarding partial packet") <= time.monotonic() - started + 2
