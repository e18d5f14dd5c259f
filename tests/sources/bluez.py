"""A stand-in for BlueZ and its phones. A transport's link is a socket pair."""

import contextlib
import itertools
import socket
import struct
import threading
import time

from gi.repository import Gio

from rig import audio
from rig.bus import PROPERTIES, Variant
from rig.paths import LIB
from rig.waiting import EventLog

# Gives a2dp-sinkd adapters to choose from; the right choice is ADAPTER.
ENVIRONMENT = {"LD_PRELOAD": LIB / "libhci-shim.so", "ASAN_OPTIONS": "verify_asan_link_order=0"}
ADAPTER = "/org/bluez/hci2"
TRANSPORT, PLAYER = "org.bluez.MediaTransport1", "org.bluez.MediaPlayer1"
_OBJECT_MANAGER = "org.freedesktop.DBus.ObjectManager"

# 44,100 Hz, joint stereo, 16 blocks, 8 subbands, loudness, bitpool 53.
CONFIGURATION = [0x21, 0x15, 2, 53]
_SBC_CAPS = "audio/x-sbc,channel-mode=joint,blocks=16,subbands=8,allocation-method=loudness,bitpool=53"
_RATE, _MTU = 44100, 895
_PACKET_FRAMES = 7
_PACKET_BYTES, _PACKET_SAMPLES = _PACKET_FRAMES * 119, _PACKET_FRAMES * 128


def encode_sbc(rig, directory, frames):
    wav, sbc = audio.write_wav(directory / "phone.wav", frames), directory / "phone.sbc"
    pipeline = f"filesrc location={wav} ! wavparse ! sbcenc ! {_SBC_CAPS} ! filesink location={sbc}"
    rig.run("gst-launch-1.0", *pipeline.split())
    return sbc.read_bytes()


class Bluez:
    """`calls` holds every call that it got, as (path, member, *arguments)."""

    def __init__(self, rig):
        self.calls = EventLog()
        self.properties = {}  # by object path
        self.links = {}  # by transport path: the end to hand out
        self.endpoint = None
        self.bus = rig.new_bus_client()
        self.bus.connection.add_filter(self._on_message)
        self.bus.own("org.bluez")

    def wait_for_endpoint(self):
        return self.calls.expect(lambda call: call[1] == "RegisterEndpoint")

    def give_up_name(self):
        self.bus.remote("org.freedesktop.DBus", "/org/freedesktop/DBus").call("ReleaseName", "s", "org.bluez")

    def change(self, path, interface, **values):
        self.properties[path].update(values)
        self.bus.emit(path, PROPERTIES, "PropertiesChanged", "sa{sv}as", interface, values, [])

    def _on_message(self, connection, call, incoming):
        if not incoming or call.get_message_type() != Gio.DBusMessageType.METHOD_CALL:
            return call
        path, member = call.get_path(), call.get_member()
        arguments = call.get_body().unpack() if call.get_body() else ()
        reply = call.new_method_reply()
        if member == "RegisterEndpoint":
            self.endpoint = self.bus.remote(call.get_sender(), arguments[0], "org.bluez.MediaEndpoint1")
        elif member == "Get":
            reply.set_body(Variant("(v)", (self.properties.get(path, {}).get(arguments[1], Variant("s", "")),)))
        elif member == "GetAll":
            reply.set_body(Variant("(a{sv})", (self.properties.get(path, {}),)))
        elif member == "GetManagedObjects":
            reply.set_body(Variant("(a{oa{sa{sv}}})", ({},)))
        elif member in ("Acquire", "TryAcquire"):
            descriptors = Gio.UnixFDList()
            reply.set_body(Variant("(hqq)", (descriptors.append(self.links[path].fileno()), _MTU, _MTU)))
            reply.set_unix_fd_list(descriptors)
        connection.send_message(reply, Gio.DBusSendMessageFlags.NONE)
        self.calls.append((path, member, *arguments))
        return None


class Phone:
    """Connects at once, with an idle transport."""

    def __init__(self, bluez, number=1, volume=127):
        self._bluez, self._has_left = bluez, threading.Event()
        self.device = f"{ADAPTER}/dev_00_11_22_33_44_{number:02X}"
        self.transport, self.player = f"{self.device}/fd0", f"{self.device}/player0"
        self._link, bluez.links[self.transport] = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        bluez.properties[self.transport] = {
            "Device": Variant("o", self.device),
            "UUID": Variant("s", "0000110b-0000-1000-8000-00805f9b34fb"),
            "Codec": Variant("y", 0),
            "Configuration": Variant("ay", CONFIGURATION),
            "State": Variant("s", "idle"),
            "Volume": Variant("q", volume),
        }
        bluez.endpoint.call("SetConfiguration", "oa{sv}", self.transport, bluez.properties[self.transport])

    def report(self, state):
        self._bluez.change(self.transport, TRANSPORT, State=Variant("s", state))

    def start(self, sbc):
        """Plays the sound over and over from the moment that the transport is acquired."""
        self.report("pending")
        self._bluez.calls.expect(lambda call: call[0] == self.transport and call[1].endswith("Acquire"))
        self.report("active")
        threading.Thread(target=self._send_rtp, args=(sbc,), daemon=True).start()

    def _send_rtp(self, sbc):
        start = time.monotonic()
        for count, offset in enumerate(itertools.cycle(range(0, len(sbc) - _PACKET_BYTES, _PACKET_BYTES))):
            if self._has_left.wait(start + count * _PACKET_SAMPLES / _RATE - time.monotonic()):
                return
            header = struct.pack(">BBHIIB", 0x80, 96, count % 65536, count * _PACKET_SAMPLES, 1, _PACKET_FRAMES)
            with contextlib.suppress(BlockingIOError, BrokenPipeError):  # nobody listens
                self._link.send(header + sbc[offset : offset + _PACKET_BYTES], socket.MSG_DONTWAIT)

    def add_player(self):
        properties = {name: Variant("s", "off") for name in ("Repeat", "Shuffle")}
        properties.update(Device=Variant("o", self.device), Status=Variant("s", "playing"))
        self._bluez.properties[self.player] = properties
        self._bluez.bus.emit("/", _OBJECT_MANAGER, "InterfacesAdded", "oa{sa{sv}}", self.player, {PLAYER: properties})
        self._bluez.calls.expect((self.player, "GetAll", PLAYER))

    def leave(self):
        self._has_left.set()
        endpoint = self._bluez.endpoint
        call = Gio.DBusMessage.new_method_call(endpoint.name, endpoint.path, endpoint.interface, "ClearConfiguration")
        call.set_body(Variant("(o)", (self.transport,)))
        # As BlueZ does, it says that it waits for no answer: else the bus counts one pending for every phone.
        call.set_flags(Gio.DBusMessageFlags.NO_REPLY_EXPECTED)
        self._bluez.bus.connection.send_message(call, Gio.DBusSendMessageFlags.NONE)
        # Calls are served in order.
        endpoint.call("SelectConfiguration", "ay", CONFIGURATION)
