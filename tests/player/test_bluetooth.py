"""The AVDTP decoder, on a scripted BlueZ transport whose link is a socket pair."""

import socket
import struct
import threading
import time

import pytest
from gi.repository import Gio

from rig import audio, player as p
from rig.bus import BusError, Variant
from rig.waiting import TIMEOUT

RATE = 44100
TRANSPORT = "/org/bluez/hci0/dev_00_11_22_33_44_55/fd0"
SBC = {"codec": "audio/x-sbc", "sink-buffer-ms": 200}
# 44,100 Hz, joint stereo, 16 blocks, 8 subbands, loudness, bitpool 53.
CONFIGURATION, FRAME_BYTES, FRAME_SAMPLES = [0x21, 0x15, 2, 53], 119, 128
FRAMES_PER_PACKET, MTU = 7, 895


class Transport:
    def __init__(self, rig):
        self._link, self._far_end = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        self._link.settimeout(TIMEOUT)
        self.acquired = threading.Event()
        self._sequence = 0
        self._bus = rig.new_bus_client()
        self._bus.connection.add_filter(self._on_message)
        self._bus.own("org.bluez")

    def send(self, sbc):
        """In real time, as a phone does."""
        size, start = FRAME_BYTES * FRAMES_PER_PACKET, time.monotonic()
        for count, offset in enumerate(range(0, len(sbc) - size, size)):
            time.sleep(max(0, start + count * FRAMES_PER_PACKET * FRAME_SAMPLES / RATE - time.monotonic()))
            timestamp = self._sequence * FRAMES_PER_PACKET * FRAME_SAMPLES
            header = struct.pack(">BBHIIB", 0x80, 96, self._sequence, timestamp, 1, FRAMES_PER_PACKET)
            self._link.send(header + sbc[offset : offset + size])
            self._sequence += 1

    def _on_message(self, connection, call, incoming):
        if not incoming or call.get_message_type() != Gio.DBusMessageType.METHOD_CALL:
            return call
        reply = call.new_method_reply()
        if call.get_member() == "GetAll":
            properties = {
                "UUID": Variant("s", "0000110b-0000-1000-8000-00805f9b34fb"),
                "Codec": Variant("y", 0),
                "Configuration": Variant("ay", CONFIGURATION),
                "State": Variant("s", "pending"),
                "Volume": Variant("q", 127),
            }
            reply.set_body(Variant("(a{sv})", (properties,)))
        elif call.get_member() == "GetManagedObjects":
            reply.set_body(Variant("(a{oa{sa{sv}}})", ({},)))
        elif call.get_member() in ("Acquire", "TryAcquire"):
            descriptors = Gio.UnixFDList()
            reply.set_body(Variant("(hqq)", (descriptors.append(self._far_end.fileno()), MTU, MTU)))
            reply.set_unix_fd_list(descriptors)
            self.acquired.set()
        connection.send_message(reply, Gio.DBusSendMessageFlags.NONE)
        return None


@pytest.fixture
def tone(rig, tmp_path):
    """Three seconds of 1 kHz, as SBC frames."""
    wav, sbc = audio.write_wav(tmp_path / "tone.wav", audio.tone(1000, 3)), tmp_path / "tone.sbc"
    caps = "audio/x-sbc,channel-mode=joint,blocks=16,subbands=8,allocation-method=loudness,bitpool=53"
    rig.run(*f"gst-launch-1.0 filesrc location={wav} ! wavparse ! sbcenc ! {caps} ! filesink location={sbc}".split())
    return sbc.read_bytes()


def test_a_tone_is_heard_again_after_an_underrun(rig, tone):
    card, transport = rig.start_card(RATE), Transport(rig)
    player = rig.start_player("--log-level", "verbose", mute="null")
    component = player.register("bluetooth").master()
    component.play(p.AVDTP, f"avdtp://{TRANSPORT}", format=SBC)
    assert transport.acquired.wait(TIMEOUT)
    assert "PluginMuteNull::Unmute" not in player.program.log, "unmuted before there was sound"

    for _ in range(2):
        card.forget()
        transport.send(tone)
        assert audio.pitch(card.wait_for_sound(RATE)) == pytest.approx(1000, abs=10)
        card.wait_for_silence()
    assert "PluginMuteNull::Unmute" in player.program.log and "Start Buffering: pause" in player.program.log
    player.wait_for_item(TrackSampleRate=RATE, TrackChannels=2)
    component.control.call("Stop")
    player.wait_for_state(p.IDLE)


def test_the_sound_returns_after_a_pause_however_short(rig, tone):
    card, transport = rig.start_card(RATE), Transport(rig)
    player = rig.start_player()
    component = player.register("bluetooth").master()
    component.play(p.AVDTP, f"avdtp://{TRANSPORT}", format=SBC)
    assert transport.acquired.wait(TIMEOUT)

    for long_enough_to_drain in (False, True):
        transport.send(tone)
        component.control.call("Pause")
        if long_enough_to_drain:
            card.wait_for_silence(1)
        component.control.call("Resume")
        transport.send(tone)
        card.forget()
        transport.send(tone)
        card.wait_for_sound(RATE)


def test_what_is_no_sbc_transport_is_refused(rig):
    component = rig.start_player().register("bluetooth").master()
    for uri, format in ((TRANSPORT, SBC), ("avdtp://no path", SBC), (f"avdtp://{TRANSPORT}", {"codec": "audio/mpeg"})):
        with pytest.raises(BusError, match="Failed to play"):
            component.play(p.AVDTP, uri, format=format)
