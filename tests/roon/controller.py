"""A controller: the framed TCP link, and on top of it the use of controller.lua."""

import itertools
import json
import queue
import socket
import struct
import threading
import time
from pathlib import Path

from rig import audio
from rig.waiting import TIMEOUT, EventLog

REQUEST, RESPONSE, KEEPALIVE, BEGIN_KEEPALIVE, END_KEEPALIVE = range(0x80000001, 0x80000006)
EVENT, ECHO = 1, 2  # the script's own message types
_SCRIPT = Path(__file__).with_name("controller.lua")
# A datagram that the script has not taken this long after it was sent, while the link answers, was lost: a busy
# machine or a flood of the stream's port can drop it before the endpoint reads it.
_RESEND_AFTER = 0.2


class ScriptError(Exception):
    pass


class Link:
    """`frames` holds all that arrived other than responses, as (type, body)."""

    def __init__(self, address, source=None):
        """From the rig's peer address, or from `source`."""
        self.address = address
        self.frames = EventLog()
        self.socket = socket.create_connection(address, TIMEOUT, (source, 0) if source else None)
        self.socket.settimeout(None)
        self.socket.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self._responses = queue.Queue()
        self._ids = itertools.count(1)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def send(self, kind, body=b""):
        self.socket.sendall(struct.pack(">II", 8 + len(body), kind) + body)

    def send_request(self, text, id=None):
        id = next(self._ids) if id is None else id
        self.send(REQUEST, struct.pack(">I", id) + text.encode())
        return id

    def request_text(self, text):
        id = self.send_request(text)
        body = self._responses.get(timeout=TIMEOUT)
        assert body is not None, "the device closed the connection"
        assert struct.unpack_from(">IB", body) == (id, 1)
        return json.loads(body[5:])

    def request(self, name, /, **arguments):
        return self.request_text(json.dumps({"request": name, **arguments}))

    def run(self, script, **arguments):
        response = self.request("load_script", script=script, **arguments)
        if response["status"] == "ScriptError":
            raise ScriptError(response["message"])
        assert response == {"status": "Success"}

    def run_without_waiting(self, script):
        self.send_request(json.dumps({"request": "load_script", "script": script}), id=0xFFFFFFFF)

    def log(self):
        return [entry["text"] for entry in self.request("get_log")["entries"]]

    def wait_until_closed(self):
        self._reader.join(TIMEOUT)
        assert not self._reader.is_alive(), "the device kept the connection"
        self.socket.close()

    def close(self):
        self.socket.shutdown(socket.SHUT_RDWR)
        self.wait_until_closed()

    def _on_frame(self, kind, body):
        self.frames.append((kind, body))

    def _read(self):
        try:
            with self.socket.makefile("rb") as stream:
                while len(header := stream.read(8)) == 8:
                    length, kind = struct.unpack(">II", header)
                    body = stream.read(length - 8)
                    self._responses.put(body) if kind == RESPONSE else self._on_frame(kind, body)
        except ConnectionError:
            pass
        self._responses.put(None)


class Controller(Link):
    """`events` holds what the script reports, as lists that begin with the event's name; `resent` counts the
    datagrams that send_packet had to send again."""

    def __init__(self, address):
        self.events = EventLog()
        self._value = None
        self.resent = 0
        self._udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        super().__init__(address)
        self.run(_SCRIPT.read_text(), name="controller.lua", module="controller")
        self.run("require 'controller'")

    def value(self, expression):
        self.run(f"emit('value', {expression})")
        return self._value

    def expect(self, name):
        """The arguments of the next event of that name."""
        return self.events.expect(lambda event: event[0] == name)[1:]

    def begin_setup(self, rate=44100, bits=16, channels=2):
        self.bits = bits
        self.run(f"setup({rate}, {bits}, {channels})")

    def finish_setup(self):
        succeeded, token = self.expect("setup")
        assert succeeded, token
        self._udp.connect((self.address[0], self.value("open_stream()")))

    @property
    def stream_port(self):
        """The device's port that the session's script opened for the stream."""
        return self._udp.getpeername()[1]

    def send_packet(self, index, frames, wait=True):
        """By default waits until the script has taken it, and sends it again while it has not, so that none is
        lost by accident. The stream keeps the first packet at an index and drops any that come after it."""
        datagram = struct.pack(">q", index) + audio.to_pcm(frames, self.bits)
        self._udp.send(datagram)
        sent, tries = time.monotonic(), 1
        while wait and self.value("last_taken") != index:
            if (waited := time.monotonic() - sent) > TIMEOUT:
                raise TimeoutError(f"the script did not take the packet at {index}, sent {tries} times in {TIMEOUT} s")
            if waited > tries * _RESEND_AFTER:
                self._udp.send(datagram)
                self.resent, tries = self.resent + 1, tries + 1

    def stats(self):
        return self.value("audio:get_stats()")

    def _on_frame(self, kind, body):
        if kind != EVENT:
            return super()._on_frame(kind, body)
        event = json.loads(body)
        if event[0] == "value":
            self._value = event[1]
        else:
            self.events.append(event)
