"""What raopd's log says, and how the journal files it."""

import re
import struct

from airplay.clocks import udp_socket
from airplay.device import Device
from airplay.sender import L16, LegacySender
from rig.network import DEVICE_IP


def test_on_the_journals_stream_every_line_has_a_priority(rig):
    device = Device(rig, "-z", "2", journal=True)
    sender = LegacySender(device)
    sender.start(L16)
    sender.set_text("volume: -15")
    device.program.wait_for_log("Delayed volume sent")
    sender.request("TEARDOWN")
    assert device.program.stop() == 0

    lines = device.program.log.splitlines()
    assert [line for line in lines if not re.match(r"<[0-7]>", line)] == []
    assert {"<5>Setting up zone server 1 of 2", "<5>orvik_term"} <= set(lines)


def test_the_help_on_the_journals_stream_has_a_priority_on_every_line(rig):
    rig.start_platform()
    rig.start_scripted_player()
    program = rig.start("raopd", "-h", journal=True)
    assert program.wait() == 0
    lines = program.log.splitlines()
    assert [line for line in lines if not re.match(r"<[0-7]>", line)] == []
    start = lines.index("<6>raopd:")
    assert lines[start + 1] == "<6>\t-n Name - new speaker name [default:hostname or previously saved name]"
    assert lines[start + 6] == "<6>\t-h help"


def test_a_dropped_stray_names_the_sequence_that_record_announced(rig):
    device = Device(rig)
    sender = LegacySender(device)
    stream = sender.set_up(L16)
    sender.record(stream)
    stray = struct.pack(">BBHII", 0x80, 0x60, 40000, 0, 0x5EED) + bytes(64)
    port = udp_socket()
    port.sendto(stray, (DEVICE_IP, stream.data_port))
    expected = f"### Dropped stray packet seq 40000 from port {port.getsockname()[1]}, next seq {stream.sequence(0)};"
    device.program.wait_for_log(expected)
