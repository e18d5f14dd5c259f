"""zorev-connectd's rows: the controller apps' secure WebSocket port."""

import asyncio
import json
import ssl
import time

import websockets

from hostile import peers
from hostile.peers import MIB
from hostile.rows import GROWTH_BOUND, MACHINE_CEILING, PROMPT, Target, Row, ended, crowd_at_once
from rig import network
from zorev.app import PORT as ZOREV_PORT
from zorev.daemon import start_daemon as start_zorev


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


TARGETS = {
    "zorev-connectd": start_zorev_daemon,
}

ROWS = [
    Row("zorev-connectd", "pings never read", zorev_pings_unread),
    Row("zorev-connectd", "2000 connections at once", crowd_at_once(10)),
    Row("zorev-connectd", "messages announced, not sent", zorev_announced_not_sent),
    Row("zorev-connectd", "upgrades with a body", zorev_upgrades_with_a_body),
    Row("zorev-connectd", "frames with the upgrade", zorev_frames_with_the_upgrade),
    Row("zorev-connectd", "reconnects closing properly", zorev_reconnects_closing_properly),
]
